#pragma once
// kivif::KivException as it travels in a wql reply: the description is held
// in the protobuf message, and in the base too, so that a copy made as a plain
// kivif::KivException keeps it.

#include <memory>
#include <string>

#include "Kivif.pb.h"
#include "kivif/KivException.hpp"

namespace kivif {
namespace wql {

class KivExceptionImpl : public ::kivif::KivException {
public:
    using Message = ::generated::wql::kivif::KivException;

    KivExceptionImpl();
    explicit KivExceptionImpl(const ::kivif::KivException& source);
    explicit KivExceptionImpl(const Message& message);
    ~KivExceptionImpl() override;

    std::string getDesc() const override;

    // Copies of the exception share it.
    const Message& getWqlMessage() const { return *message_; }

private:
    std::shared_ptr<Message> message_;
};

}  // namespace wql
}  // namespace kivif
