#pragma once
// The middleware's data-access client: reads and writes data entities by
// request rather than by subscription.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "tarn/mox/ps/DataEntity.hpp"

namespace tarn {
namespace mox {

class Mox;

namespace rr {
namespace da {

// What a read reports besides the values.
struct SampleInfo {
    bool valid = false;
    double sourceTimestamp = 0.0;  // seconds since the epoch
    std::uint64_t sequence = 0;    // writes seen so far
};

class DataAccess {
public:
    virtual ~DataAccess();

    // A default-valued entity of the type registered as (libraryName, typeName),
    // owned by the caller, as the pointer those names stand for (T*).
    virtual void* createDataEntity(const std::string& libraryName, const std::string& typeName) = 0;
    virtual void read(ps::DataEntityBase& entity, SampleInfo& info) = 0;
    virtual void write(const ps::DataEntityBase& entity) = 0;
};

// In-memory stand-in of the synchronous client: entities come from the
// middleware instance it is given; a write is recorded per entity type (when,
// and how many), and a read reports the record of its entity's type in
// SampleInfo. It keeps no member values.
class DataAccessSync : public DataAccess {
public:
    explicit DataAccessSync(std::shared_ptr<Mox> mox);
    ~DataAccessSync() override;

    void* createDataEntity(const std::string& libraryName, const std::string& typeName) override;
    void read(ps::DataEntityBase& entity, SampleInfo& info) override;
    void write(const ps::DataEntityBase& entity) override;

private:
    std::shared_ptr<Mox> mox_;
    std::mutex mutex_;
    std::map<std::string, SampleInfo> written_;
};

}  // namespace da
}  // namespace rr
}  // namespace mox
}  // namespace tarn
