#pragma once

namespace tarn {
namespace mox {
namespace ps {

// A received sample lent by the middleware without a copy; valid until closed.
template <typename T>
class LoanedDataEntity {
public:
    virtual T& getData() = 0;
    virtual void close() = 0;
    virtual ~LoanedDataEntity() = default;
};

}  // namespace ps
}  // namespace mox
}  // namespace tarn
