#include "base/secret.hpp"

#include <sodium.h>
#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace zevrol {

namespace {

std::size_t page_rounded(std::size_t size) {
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  if (size == 0) size = 1;
  return (size + page - 1) / page * page;
}

}  // namespace

void secure_zero(void* data, std::size_t size) {
  if (data != nullptr && size != 0) sodium_memzero(data, size);
}

void* allocate_secret(std::size_t size) {
  const std::size_t length = page_rounded(size);
  void* pages = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  // Only a kernel without the flag refuses it; the pages still serve.
  (void)::madvise(pages, length, MADV_DONTDUMP);
  return pages;
}

void release_secret(void* data, std::size_t size) {
  if (data == nullptr) return;
  secure_zero(data, size);
  ::munmap(data, page_rounded(size));
}

}  // namespace zevrol
