/*
 * Defines the destructor of the parameter interface and the base exception, whose description
 * lives in a shared attributes object.
 */
#include "kivif/CommonSvParameters.hpp"
#include "kivif/KivException.hpp"

namespace kivif {

CommonSvParameters::~CommonSvParameters() = default;

KivException::KivException() : tarn::mox::MoxException(""), attributes_(std::make_shared<Attributes>()) {}

// The base class gets an empty text; the description is reachable only through getDesc.
KivException::KivException(const std::string& desc)
    : tarn::mox::MoxException(""), attributes_(std::make_shared<Attributes>(Attributes{desc}))
{
}

KivException::~KivException() = default;

const char* KivException::what() const noexcept
{
    return "::kivif::KivException";
}

std::string KivException::getDesc() const
{
    return attributes_->desc;
}

}  // namespace kivif
