#pragma once
// Python views of array members. A getter may return a view of the entity's
// own storage (a protobuf field, a DDS sample's sequence), which a set of more
// elements than the storage holds moves elsewhere, freeing the old storage.
// Python must never read freed memory: as a bytearray does while a memoryview
// of it exists, such a set or swap raises BufferError while a view of the
// member lives (a buffer taken from a view counts as one). The views of one
// member share one token, which holds the entity and records how many
// elements the viewed storage holds; a get while a view lives allocates nothing.

#include "pymoxcpp/pybind.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "mox/utility/shared_vector.hpp"

namespace tarn {
namespace mox {
namespace python {

class ArrayViews {
public:
    // One array member of one entity.
    struct Member {
        const void* entity;
        int number;  // in the entity's type
        bool operator==(const Member& other) const { return entity == other.entity && number == other.number; }
    };

    // What the live views of one member share.
    class Token {
    public:
        Token(Member member, std::size_t capacity, std::shared_ptr<const void> entity)
            : member_(member), capacity_(capacity), entity_(std::move(entity))
        {
        }
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        ~Token() { instance().forget(member_); }

        std::size_t capacity() const { return capacity_; }

    private:
        const Member member_;
        const std::size_t capacity_;
        const std::shared_ptr<const void> entity_;
    };

    static ArrayViews& instance()
    {
        static auto* views = new ArrayViews();  // views may outlive static destruction
        return *views;
    }

    // The token of the member's live views, made (holding `entity`) when none lives.
    std::shared_ptr<const Token> token(const std::shared_ptr<const void>& entity, int number, std::size_t capacity)
    {
        const Member member{entity.get(), number};
        std::lock_guard<std::mutex> lock(mutex_);
        std::weak_ptr<const Token>& slot = tokens_[member];
        if (auto live = slot.lock()) return live;
        std::shared_ptr<const Token> made = std::make_shared<Token>(member, capacity, entity);
        slot = made;
        return made;
    }

    // The token of the member's live views, or none.
    std::shared_ptr<const Token> find(const void* entity, int number)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = tokens_.find(Member{entity, number});
        return found == tokens_.end() ? nullptr : found->second.lock();
    }

private:
    struct Hash {
        std::size_t operator()(const Member& member) const
        {
            return std::hash<const void*>()(member.entity) * 31 + static_cast<std::size_t>(member.number);
        }
    };

    // A token that ended; a newer one of the same member may have taken its slot.
    void forget(const Member& member)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = tokens_.find(member);
        if (found != tokens_.end() && found->second.expired()) tokens_.erase(found);
    }

    std::mutex mutex_;
    std::unordered_map<Member, std::weak_ptr<const Token>, Hash> tokens_;
};

// `value` as member `number` of `entity` returned it, for Python: a view of
// the entity's storage shares the member's token; a vector that owns its
// storage is returned as is.
template <typename E, typename Entity>
shared_vector<const E> arrayView(const std::shared_ptr<Entity>& entity, int number, shared_vector<const E> value)
{
    if (value.owns_storage() || !value.dataPtr()) return value;
    auto token = ArrayViews::instance().token(entity, number, value.capacity());
    std::shared_ptr<const E> storage(std::move(token), value.dataPtr().get());
    return shared_vector<const E>(std::move(storage), value.dataOffset(), value.size(), value.capacity());
}

// The values that a set or swap from Python stores into member `number` of
// `entity`. Raises BufferError when they need more room than the storage that
// live views see, and copies values that view that very storage (the entity
// may rewrite it while reading them).
template <typename E>
shared_vector<const E> storable(const void* entity, int number, const shared_vector<const E>& values)
{
    const auto viewed = ArrayViews::instance().find(entity, number);
    if (!viewed) return values;
    if (values.size() > viewed->capacity()) {
        throw pybind11::buffer_error("Existing views of the array hold its storage: " + std::to_string(values.size()) +
                                     " elements do not fit in its " + std::to_string(viewed->capacity()));
    }
    const bool sameStorage = !values.dataPtr().owner_before(viewed) && !viewed.owner_before(values.dataPtr());
    if (sameStorage) return make_shared_vector<const E>(values.begin(), values.end());
    return values;
}

}  // namespace python
}  // namespace mox
}  // namespace tarn
