#pragma once
// Roots of every data type that travels through the middleware.

#include <memory>

namespace tarn {
namespace mox {
namespace ps {

class DataEntityBase {
public:
    virtual ~DataEntityBase();
};

template <typename T>
class DataEntity : public virtual DataEntityBase {
public:
    ~DataEntity() override = default;
    virtual std::unique_ptr<T> clone() const = 0;
    virtual bool keyEquals(const T& other) const = 0;
    virtual std::unique_ptr<T> cloneKey() const = 0;
    virtual bool hasKey() const = 0;
};

}  // namespace ps
}  // namespace mox
}  // namespace tarn
