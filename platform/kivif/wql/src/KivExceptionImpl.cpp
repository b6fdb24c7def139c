/*
 * Keeps the description in both the protobuf message and the base class, filling the two together
 * in each constructor.
 */
#include "kivif/wql/KivExceptionImpl.hpp"

namespace kivif {
namespace wql {

KivExceptionImpl::KivExceptionImpl() : message_(std::make_shared<Message>()) {}

KivExceptionImpl::KivExceptionImpl(const ::kivif::KivException& source)
    : ::kivif::KivException(source.getDesc()), message_(std::make_shared<Message>())
{
    message_->set_desc(source.getDesc());
}

// The message is copied, so the exception does not depend on the lifetime of the caller's message.
KivExceptionImpl::KivExceptionImpl(const Message& message)
    : ::kivif::KivException(message.desc()), message_(std::make_shared<Message>(message))
{
}

KivExceptionImpl::~KivExceptionImpl() = default;

std::string KivExceptionImpl::getDesc() const
{
    return message_->desc();
}

}  // namespace wql
}  // namespace kivif
