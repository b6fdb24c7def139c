#pragma once
// A small keyless topic type for queue tests: the queue needs nothing of the
// wire, only the data-entity operations.

#include <memory>

#include "tarn/mox/ps/DataEntity.hpp"

namespace wqltest {

class Sample : public tarn::mox::ps::DataEntity<Sample> {
public:
    virtual int getValue() const = 0;
    virtual void setValue(int value) = 0;
};

class SampleImpl : public Sample {
public:
    SampleImpl() = default;
    explicit SampleImpl(int value) : value_(value) {}

    int getValue() const override { return value_; }
    void setValue(int value) override { value_ = value; }
    std::unique_ptr<Sample> clone() const override { return std::make_unique<SampleImpl>(value_); }
    bool keyEquals(const Sample&) const override { return false; }
    std::unique_ptr<Sample> cloneKey() const override { return std::make_unique<SampleImpl>(); }
    bool hasKey() const override { return false; }
    void copy(const Sample& other) { value_ = other.getValue(); }

private:
    int value_ = 0;
};

// Another implementation of the same type, as another flavour would have.
class ForeignSample : public Sample {
public:
    int getValue() const override { return 0; }
    void setValue(int) override {}
    std::unique_ptr<Sample> clone() const override { return std::make_unique<ForeignSample>(); }
    bool keyEquals(const Sample&) const override { return false; }
    std::unique_ptr<Sample> cloneKey() const override { return std::make_unique<ForeignSample>(); }
    bool hasKey() const override { return false; }
};

}  // namespace wqltest
