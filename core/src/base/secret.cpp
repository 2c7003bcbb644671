#include "base/secret.hpp"

#include <sodium.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace zevrol {

namespace {

std::size_t page_size() {
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

std::size_t page_rounded(std::size_t size) {
  const std::size_t page = page_size();
  if (size == 0) size = 1;
  return (size + page - 1) / page * page;
}

// Single pages given back are kept for the next small secret: every key
// typed is one, and mapping and unmapping a page each time costs three
// system calls, a page fault and, with other threads running, a TLB
// shootdown on their cores. A kept page holds only zeros and stays left out
// of dumps.
class KeptPages {
 public:
  void* take() {
    std::lock_guard lock(mutex_);
    if (count_ == 0) return nullptr;
    void* page = pages_[--count_];
    shown(page);
    return page;
  }
  bool keep(void* page) {
    std::lock_guard lock(mutex_);
    if (count_ == pages_.size()) return false;
    hidden(page);
    pages_[count_++] = page;
    return true;
  }

 private:
  // Under the address sanitizer a kept page is as out of bounds as an
  // unmapped one would be, so a use after release still shows.
  static void hidden([[maybe_unused]] void* page) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(page, page_size());
#endif
  }
  static void shown([[maybe_unused]] void* page) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(page, page_size());
#endif
  }

  std::mutex mutex_;
  std::array<void*, 32> pages_{};
  std::size_t count_ = 0;
};

// Never destroyed: a secret may be released while the process exits.
KeptPages& kept_pages() {
  static auto* kept = new KeptPages;
  return *kept;
}

}  // namespace

void secure_zero(void* data, std::size_t size) {
  if (data != nullptr && size != 0) sodium_memzero(data, size);
}

void* allocate_secret(std::size_t size) {
  const std::size_t length = page_rounded(size);
  if (length == page_size()) {
    if (void* page = kept_pages().take()) return page;
  }
  void* pages = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  // Only a kernel without the flag refuses it; the pages still serve.
  (void)::madvise(pages, length, MADV_DONTDUMP);
  return pages;
}

void release_secret(void* data, std::size_t size) {
  if (data == nullptr) return;
  secure_zero(data, size);
  const std::size_t length = page_rounded(size);
  if (length == page_size() && kept_pages().keep(data)) return;
  ::munmap(data, length);
}

}  // namespace zevrol
