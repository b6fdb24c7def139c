#pragma once
// A data entity that travels over the wql flavour: it encodes itself as the
// payload frame of a sample and decodes a received payload in place.

#include <cstddef>
#include <string>

#include <zmq.hpp>

#include "tarn/mox/ps/DataEntity.hpp"

namespace tarn {
namespace mox {
namespace ps {

template <typename T>
class WqlDataEntity : public DataEntity<T> {
public:
    ~WqlDataEntity() override = default;

    // Encoders and decoders report failure as false; only the frame encoder
    // passes on zmq::error_t when the frame cannot be rebuilt.
    virtual bool toByteArray(zmq::message_t& msg) const = 0;
    virtual bool toByteArray(std::string& out) const = 0;
    virtual bool fromByteArray(const std::string& in) = 0;
    virtual bool fromByteArray(const void* data, std::size_t size) = 0;

    // Takes every member value of `source`, whichever implementation it is.
    virtual void copy(const T& source) = 0;
};

}  // namespace ps
}  // namespace mox
}  // namespace tarn
