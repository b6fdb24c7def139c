/*
 * Implements the parameter interface on a protobuf message, with every getter and setter going
 * straight to that message. The message is either owned or borrowed from an enclosing one, and the
 * other methods work the same way for both. Encoding and decoding are left to the payload helpers,
 * whose success flag is passed on.
 */
#include "kivif/wql/CommonSvParametersImpl.hpp"

#include "mox/MoxException.hpp"
#include "mox/wql/list.hpp"
#include "mox/wql/payload.hpp"

namespace kivif {
namespace wql {

namespace payload = ::tarn::mox::util::payload;

CommonSvParametersImpl::CommonSvParametersImpl() : message_(std::make_shared<Message>()) {}

// Null is refused while the pointer is being initialised, so message_ is never null in a
// constructed object. The no-op deleter leaves the message to its real owner when the last
// shared_ptr goes.
CommonSvParametersImpl::CommonSvParametersImpl(Message* message)
    : message_(message ? message : throw ::tarn::mox::DataEntityNullException("Parameter message is NULL"),
               ::tarn::mox::util::list::NoopDeleter<>())
{
}

CommonSvParametersImpl::~CommonSvParametersImpl() = default;

std::unique_ptr<::kivif::CommonSvParameters> CommonSvParametersImpl::clone() const
{
    // The twin starts with a message of its own, so cloning a view gives an object that outlives
    // the viewed message and shares no later changes with it.
    auto twin = std::make_unique<CommonSvParametersImpl>();
    twin->copy(*this);
    return twin;
}

// Without a key nothing can match: the result is false even when an object is compared with
// itself.
bool CommonSvParametersImpl::keyEquals(const ::kivif::CommonSvParameters& /*other*/) const
{
    return false;
}

// There are no key values to carry over, so the result is a new default object and not a copy of
// this one.
std::unique_ptr<::kivif::CommonSvParameters> CommonSvParametersImpl::cloneKey() const
{
    return std::make_unique<CommonSvParametersImpl>();
}

bool CommonSvParametersImpl::hasKey() const
{
    return false;
}

double CommonSvParametersImpl::getTimestamp() const
{
    return message_->timestamp();
}

void CommonSvParametersImpl::setTimestamp(double value)
{
    message_->set_timestamp(value);
}

bool CommonSvParametersImpl::getQuality() const
{
    return message_->quality();
}

void CommonSvParametersImpl::setQuality(bool value)
{
    message_->set_quality(value);
}

std::string CommonSvParametersImpl::getDisplay_value() const
{
    return message_->display_value();
}

void CommonSvParametersImpl::setDisplay_value(const std::string& value)
{
    message_->set_display_value(value);
}

bool CommonSvParametersImpl::toByteArray(zmq::message_t& msg) const
{
    return payload::encode(*message_, msg);
}

bool CommonSvParametersImpl::toByteArray(std::string& out) const
{
    return payload::encode(*message_, out);
}

bool CommonSvParametersImpl::fromByteArray(const std::string& in)
{
    return payload::decode(*message_, in.data(), in.size());
}

bool CommonSvParametersImpl::fromByteArray(const void* data, std::size_t size)
{
    // Decodes into the message already held; for a view that is the enclosing message's own part,
    // so the owner sees the new values.
    return payload::decode(*message_, data, size);
}

// Through the source's getters: any implementation will do, the adapter's own
// view included.
void CommonSvParametersImpl::copy(const ::kivif::CommonSvParameters& source)
{
    setTimestamp(source.getTimestamp());
    setQuality(source.getQuality());
    setDisplay_value(source.getDisplay_value());
}

}  // namespace wql
}  // namespace kivif
