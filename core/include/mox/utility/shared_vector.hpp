// Array value of the data model: a window (offset, count) onto reference-counted
// element storage. Copies share the storage; the owner policy carried by the
// control block decides what happens when the last copy goes away.
#ifndef TARN_MOX_UTILITY_SHARED_VECTOR_HPP
#define TARN_MOX_UTILITY_SHARED_VECTOR_HPP

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace tarn::mox {

template <class E, class Enable = void>
class shared_vector;

template <class E>
shared_vector<const E> freeze(shared_vector<E>&& src);

namespace detail {

// Owner policy of storage allocated with new[] on behalf of a vector.
//
// Owned storage is always tagged with the non-const element pointer type,
// default_array_deleter<E*>, whether the vector is shared_vector<E> or
// shared_vector<const E>. Freezing converts shared_ptr<E> to
// shared_ptr<const E> but keeps the control block, so a single
// std::get_deleter<default_array_deleter<E*>> query recognises owned storage
// before and after freezing.
template <class P>
struct default_array_deleter;

template <class T>
struct default_array_deleter<T*> {
    void operator()(T* p) const noexcept { delete[] p; }
};

// A broken invariant means the caller handed us a corrupt window; carrying on
// would read or write outside the storage.
[[noreturn]] inline void shared_vector_internal_error(const char* expr) noexcept
{
    std::fprintf(stderr, "shared_vector internal error: %s\n", expr);
    std::fflush(stderr);
    std::abort();
}

template <class E>
class shared_vector_base {
    template <class T>
    friend shared_vector<const T>(::tarn::mox::freeze)(shared_vector<T>&&);

public:
    using element_type = E;
    using value_type = std::remove_const_t<E>;
    using size_type = std::size_t;
    using pointer = E*;
    using const_pointer = const value_type*;
    using reference = E&;
    using const_reference = const value_type&;
    using iterator = E*;
    using const_iterator = const value_type*;
    using owned_deleter = default_array_deleter<value_type*>;

    shared_vector_base() noexcept = default;

    // Takes ownership of `a`, which must come from new value_type[].
    shared_vector_base(value_type* a, size_type offset, size_type count)
        : sdata_(a, owned_deleter()), m_offset(offset), m_count(count), m_total(count)
    {
        _null_input();
    }

    // `d` is the owner policy: owned_deleter for owned storage, anything else
    // (e.g. a no-op) for a view into storage kept alive elsewhere.
    template <class Y, class D, class = std::enable_if_t<std::is_convertible<Y*, E*>::value>>
    shared_vector_base(Y* p, D d, size_type offset, size_type count, size_type total)
        : sdata_(p, std::move(d)), m_offset(offset), m_count(count), m_total(total)
    {
        _null_input();
    }

    // For views that alias (or share) a control block owned by someone else.
    shared_vector_base(std::shared_ptr<E> sp, size_type offset, size_type count, size_type total) noexcept
        : sdata_(std::move(sp)), m_offset(offset), m_count(count), m_total(total)
    {
        _null_input();
    }

    shared_vector_base(const shared_vector_base&) noexcept = default;
    shared_vector_base& operator=(const shared_vector_base&) noexcept = default;

    shared_vector_base(shared_vector_base&& o) noexcept
        : sdata_(std::move(o.sdata_)), m_offset(o.m_offset), m_count(o.m_count), m_total(o.m_total)
    {
        o._clear_window();
    }

    shared_vector_base& operator=(shared_vector_base&& o) noexcept
    {
        if (this != &o) {
            sdata_ = std::move(o.sdata_);
            m_offset = o.m_offset;
            m_count = o.m_count;
            m_total = o.m_total;
            o._clear_window();
        }
        return *this;
    }

    ~shared_vector_base() = default;

    size_type size() const noexcept { return m_count; }
    bool empty() const noexcept { return m_count == 0; }
    size_type capacity() const noexcept { return m_total; }
    size_type dataOffset() const noexcept { return m_offset; }
    long use_count() const noexcept { return sdata_.use_count(); }
    const std::shared_ptr<E>& dataPtr() const noexcept { return sdata_; }

    // Storage allocated for a vector, as opposed to a view or nothing at all.
    bool owns_storage() const noexcept
    {
        return sdata_.get() != nullptr && std::get_deleter<owned_deleter>(sdata_) != nullptr;
    }

    pointer data() noexcept { return sdata_.get() + m_offset; }
    const_pointer data() const noexcept { return sdata_.get() + m_offset; }

    reference operator[](size_type i) noexcept { return data()[i]; }
    const_reference operator[](size_type i) const noexcept { return data()[i]; }

    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + m_count; }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + m_count; }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }

protected:
    void _null_input() noexcept
    {
        if (!sdata_.get()) {
            _clear_window();
            return;
        }
        if (!(m_count <= m_total)) shared_vector_internal_error("m_count <= m_total");
        if (!(m_offset <= (static_cast<size_type>(-1)) - m_total))
            shared_vector_internal_error("m_offset <= ((size_t)-1) - m_total");
    }

    void _clear_window() noexcept { m_offset = m_count = m_total = 0; }

    std::shared_ptr<E> sdata_;
    size_type m_offset = 0;
    size_type m_count = 0;
    size_type m_total = 0;
};

}  // namespace detail

// Enable is left open for specialisations; everything here uses void.
template <class E, class Enable>
class shared_vector : public detail::shared_vector_base<E> {
    using base = detail::shared_vector_base<E>;

public:
    using typename base::size_type;
    using typename base::value_type;

    using base::base;

    // Strong guarantee: on std::bad_alloc the vector keeps its former value.
    void push_back(const value_type& v)
    {
        static_assert(!std::is_const<E>::value, "elements of a frozen vector are read-only");
        const value_type copy = v;  // `v` may live in storage released by the resize
        _push_resize();
        this->sdata_.get()[this->m_offset + this->m_count - 1] = copy;
    }

private:
    // Only unique owned storage may be written in place; a view must never
    // scribble into memory someone else handed us.
    bool _sole_owner() const noexcept
    {
        return this->sdata_.get() != nullptr && this->sdata_.use_count() <= 1 && this->owns_storage();
    }

    static size_type _next_capacity(size_type total) noexcept
    {
        if (total < 1024) {
            size_type n = 1;
            while (n <= total) n <<= 1;
            return n;
        }
        // Past 1024, doubling wastes too much; grow in whole 1024-element steps.
        return (total + 1024) & ~static_cast<size_type>(1023);
    }

    // Allocate first and swap in afterwards so a failed allocation leaves *this alone.
    void _reallocate(size_type total)
    {
        std::unique_ptr<value_type[]> fresh(new value_type[total]);
        std::copy(this->begin(), this->end(), fresh.get());
        // If the control block cannot be allocated, shared_ptr itself frees the array.
        std::shared_ptr<E> sp(fresh.release(), typename base::owned_deleter());
        this->sdata_ = std::move(sp);
        this->m_offset = 0;
        this->m_total = total;
    }

    void _push_resize()
    {
        if (this->m_count == this->m_total || !_sole_owner()) {
            const size_type next = _next_capacity(this->m_total);
            if (!(next > this->m_total)) detail::shared_vector_internal_error("next > this->m_total");
            _reallocate(next);
        }
        const size_type n = this->m_count + 1;
        if (!(_sole_owner() && n <= this->m_total)) _reallocate(std::max(this->m_total, n));
        this->m_count = n;
    }
};

// Turns a writable vector into the read-only form the data model carries.
// Refuses while another copy could still write through shared storage.
template <class E>
shared_vector<const E> freeze(shared_vector<E>&& src)
{
    if (src.sdata_.get() != nullptr && src.sdata_.use_count() > 1)
        throw std::runtime_error("Can't freeze non-unique vector");
    shared_vector<const E> ret(std::shared_ptr<const E>(std::move(src.sdata_)), src.m_offset, src.m_count, src.m_total);
    src._clear_window();
    return ret;
}

// Builds an owned vector (E may be const) holding a copy of [first, last).
template <class E, class It>
shared_vector<E> make_shared_vector(It first, It last)
{
    using V = std::remove_const_t<E>;
    const auto n = static_cast<std::size_t>(std::distance(first, last));
    std::unique_ptr<V[]> a(new V[n]);
    std::copy(first, last, a.get());
    return shared_vector<E>(a.release(), 0, n);
}

template <class E>
shared_vector<E> make_shared_vector(std::initializer_list<std::remove_const_t<E>> il)
{
    return make_shared_vector<E>(il.begin(), il.end());
}

}  // namespace tarn::mox

#endif  // TARN_MOX_UTILITY_SHARED_VECTOR_HPP
