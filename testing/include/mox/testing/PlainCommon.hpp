#pragma once
// Test helper: common parameters held in plain members, an implementation of
// the interface other than any binding's, as an application or another flavour
// would have.

#include <memory>
#include <string>
#include <utility>

#include "kivif/CommonSvParameters.hpp"

namespace kivif {
namespace testing {

class PlainCommon : public CommonSvParameters {
public:
    PlainCommon() = default;
    PlainCommon(double t, bool q, std::string d) : timestamp(t), quality(q), display_value(std::move(d)) {}
    PlainCommon(const PlainCommon&) = default;

    std::unique_ptr<CommonSvParameters> clone() const override { return std::make_unique<PlainCommon>(*this); }
    bool keyEquals(const CommonSvParameters&) const override { return false; }
    std::unique_ptr<CommonSvParameters> cloneKey() const override { return std::make_unique<PlainCommon>(); }
    bool hasKey() const override { return false; }
    double getTimestamp() const override { return timestamp; }
    void setTimestamp(double v) override { timestamp = v; }
    bool getQuality() const override { return quality; }
    void setQuality(bool v) override { quality = v; }
    std::string getDisplay_value() const override { return display_value; }
    void setDisplay_value(const std::string& v) override { display_value = v; }

    double timestamp = 0.0;
    bool quality = false;
    std::string display_value;
};

}  // namespace testing
}  // namespace kivif
