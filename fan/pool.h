#pragma once

#include <cstddef>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

// Things whose room is slow to make (a thread's grid, a deflater's state),
// kept from one picture to the next for whichever threads take them then.
// Not thread_local: a thread's first use of one registers its destructor
// with glibc, which aborts the process when that allocation fails, and that
// can come after a temporary file exists.
template <class T>
class Pool {
 public:
  // `count` things: those kept, the last given back first, then new ones.
  std::vector<T> take(std::size_t count) {
    std::vector<T> things(count);
    const std::lock_guard<std::mutex> hold(mutex_);
    for (std::size_t i = 0; i < count && !kept_.empty(); ++i) {
      things[i] = std::move(kept_.back());
      kept_.pop_back();
    }
    return things;
  }

  // Keeps `things` for the next take; without the room to keep them they are freed.
  void give(std::vector<T>& things) noexcept {
    const std::lock_guard<std::mutex> hold(mutex_);
    try {
      kept_.reserve(kept_.size() + things.size());
    } catch (const std::bad_alloc&) {
      return;
    }
    for (T& thing : things) kept_.push_back(std::move(thing));
  }

  // Frees what is kept.
  void clear() {
    std::vector<T> none;
    const std::lock_guard<std::mutex> hold(mutex_);
    std::swap(none, kept_);
  }

 private:
  std::mutex mutex_;
  std::vector<T> kept_;
};

// Things taken from a pool for as long as the lease lives.
template <class T>
class Lease {
 public:
  Lease(Pool<T>& pool, std::size_t count) : pool_(pool), things_(pool.take(count)) {}
  ~Lease() { pool_.give(things_); }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  T& operator[](std::size_t i) { return things_[i]; }
  std::vector<T>& all() { return things_; }

 private:
  Pool<T>& pool_;
  std::vector<T> things_;
};
