#pragma once

#include <memory>

namespace tarn {
namespace mox {
namespace ps {

// Makes default-valued data entities of the factory's own flavour.
template <typename T>
class DataEntityFactory {
public:
    virtual std::shared_ptr<T> createDataEntity() = 0;
    virtual ~DataEntityFactory() = default;
};

}  // namespace ps
}  // namespace mox
}  // namespace tarn
