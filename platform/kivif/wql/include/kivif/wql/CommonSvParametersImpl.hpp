#pragma once
// kivif::CommonSvParameters over its protobuf message: standing alone (owning
// the message) or as the view of the `common` sub-message of a topic message.

#include <cstddef>
#include <memory>
#include <string>

#include <zmq.hpp>

#include "Kivif.pb.h"
#include "kivif/CommonSvParameters.hpp"
#include "tarn/mox/ps/WqlDataEntity.hpp"

namespace kivif {
namespace wql {

class CommonSvParametersImpl : public virtual ::kivif::CommonSvParameters,
                               public virtual ::tarn::mox::ps::WqlDataEntity<::kivif::CommonSvParameters> {
public:
    using Message = ::generated::wql::kivif::CommonSvParameters;

    // Owns a new message with the three values unset.
    CommonSvParametersImpl();
    // Views `message` without owning it; valid while the message lives.
    explicit CommonSvParametersImpl(Message* message);
    ~CommonSvParametersImpl() override;

    // Duplicates go through clone(): a copy would share the message.
    CommonSvParametersImpl(const CommonSvParametersImpl&) = delete;
    CommonSvParametersImpl& operator=(const CommonSvParametersImpl&) = delete;

    std::unique_ptr<::kivif::CommonSvParameters> clone() const override;
    bool keyEquals(const ::kivif::CommonSvParameters& other) const override;
    std::unique_ptr<::kivif::CommonSvParameters> cloneKey() const override;
    bool hasKey() const override;

    double getTimestamp() const override;
    void setTimestamp(double value) override;
    bool getQuality() const override;
    void setQuality(bool value) override;
    std::string getDisplay_value() const override;
    void setDisplay_value(const std::string& value) override;

    bool toByteArray(zmq::message_t& msg) const override;
    bool toByteArray(std::string& out) const override;
    bool fromByteArray(const std::string& in) override;
    bool fromByteArray(const void* data, std::size_t size) override;
    void copy(const ::kivif::CommonSvParameters& source) override;

    const std::shared_ptr<Message>& getWqlMessage() const { return message_; }

private:
    std::shared_ptr<Message> message_;
};

}  // namespace wql
}  // namespace kivif
