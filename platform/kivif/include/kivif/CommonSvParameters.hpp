/*
 * Declares three values as pure virtual accessors, leaving their storage to the implementing
 * class. Code that works on this interface can therefore mix implementations.
 */
#pragma once
// Parameters common to status values: the member `common` of most topic types.

#include <string>

#include "tarn/mox/ps/DataEntity.hpp"

namespace kivif {

class CommonSvParameters : public tarn::mox::ps::DataEntity<CommonSvParameters> {
public:
    ~CommonSvParameters() override;

    virtual double getTimestamp() const = 0;
    virtual void setTimestamp(double value) = 0;
    virtual bool getQuality() const = 0;
    virtual void setQuality(bool value) = 0;
    virtual std::string getDisplay_value() const = 0;
    virtual void setDisplay_value(const std::string& value) = 0;

    // Assigns through the virtual accessors, so the two sides may be different implementations and
    // each keeps its own storage.
    CommonSvParameters& operator=(const CommonSvParameters& other)
    {
        setTimestamp(other.getTimestamp());
        setQuality(other.getQuality());
        setDisplay_value(other.getDisplay_value());
        return *this;
    }

protected:
    // Constructors are protected because only implementations create or copy the base part.
    CommonSvParameters() = default;
    CommonSvParameters(const CommonSvParameters&) = default;
};

}  // namespace kivif
