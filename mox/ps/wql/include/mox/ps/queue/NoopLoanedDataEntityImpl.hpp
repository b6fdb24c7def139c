#pragma once

#include <memory>

#include "tarn/mox/ps/LoanedDataEntity.hpp"

namespace tarn {
namespace mox {
namespace ps {
namespace queue {

// A "loan" of a sample the reader already owns: nothing to give back.
template <typename T, typename ST>
class NoopLoanedDataEntityImpl : public LoanedDataEntity<T> {
public:
    explicit NoopLoanedDataEntityImpl(std::shared_ptr<T> data) : data_(std::move(data)) {}

    T& getData() override { return *data_; }
    void close() override {}

private:
    std::shared_ptr<T> data_;
};

}  // namespace queue
}  // namespace ps
}  // namespace mox
}  // namespace tarn
