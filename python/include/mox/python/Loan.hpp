#pragma once
// The loan that Python gets: the engine's loan behind it stays out for as long
// as Python holds the loaned data, even after close(), so that the data never
// views a sample that went back to the middleware.

#include <memory>
#include <utility>

#include "mox/MoxException.hpp"
#include "tarn/mox/bindings/Release.hpp"
#include "tarn/mox/ps/LoanedDataEntity.hpp"

namespace tarn {
namespace mox {
namespace python {

template <typename T>
class PythonLoan : public ps::LoanedDataEntity<T> {
public:
    explicit PythonLoan(std::shared_ptr<ps::LoanedDataEntity<T>> lent) : lent_(std::move(lent)) {}

    T& getData() override { return lent().getData(); }

    // Gives the sample back now unless Python still holds its data; then the
    // last holder gives it back.
    void close() override
    {
        auto lent = std::move(lent_);
        if (lent && lent.use_count() == 1) lent->close();
    }

    // The loaned sample, holding the loan.
    std::shared_ptr<T> sharedData()
    {
        T* data = &lent().getData();
        return std::shared_ptr<T>(data, [held = lent_](T*) mutable {
            bindings::runReleased([last = std::move(held)]() mutable { last.reset(); });
        });
    }

private:
    ps::LoanedDataEntity<T>& lent()
    {
        if (!lent_) throw IllegalStateException("Entity closed");
        return *lent_;
    }

    std::shared_ptr<ps::LoanedDataEntity<T>> lent_;
};

}  // namespace python
}  // namespace mox
}  // namespace tarn
