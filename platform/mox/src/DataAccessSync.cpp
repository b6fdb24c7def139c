/*
 * Answers reads from records that writes leave in memory, one per entity type, with one mutex
 * guarding them, and passes entity creation on to the middleware instance.
 */
#include <chrono>
#include <typeinfo>

#include "mox/MoxException.hpp"
#include "tarn/mox/Mox.hpp"
#include "tarn/mox/rr/da/DataAccess.hpp"

namespace tarn {
namespace mox {
namespace rr {
namespace da {

DataAccess::~DataAccess() = default;

DataAccessSync::DataAccessSync(std::shared_ptr<Mox> mox) : mox_(std::move(mox))
{
    if (!mox_) throw MoxException("DataAccessSync needs a middleware instance");
}

DataAccessSync::~DataAccessSync() = default;

void* DataAccessSync::createDataEntity(const std::string& libraryName, const std::string& typeName)
{
    return mox_->createDataEntity(libraryName, typeName);
}

void DataAccessSync::read(ps::DataEntityBase& entity, SampleInfo& info)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The key is the entity's dynamic type, so entities of one type share a record. Before the
    // first write of a type the result is invalid with sequence 0.
    auto found = written_.find(typeid(entity).name());
    info = found == written_.end() ? SampleInfo() : found->second;
}

void DataAccessSync::write(const ps::DataEntityBase& entity)
{
    // Taken before the lock, so waiting for other threads does not shift the time.
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::lock_guard<std::mutex> lock(mutex_);
    SampleInfo& record = written_[typeid(entity).name()];
    record.valid = true;
    record.sourceTimestamp = now;
    ++record.sequence;
}

}  // namespace da
}  // namespace rr
}  // namespace mox
}  // namespace tarn
