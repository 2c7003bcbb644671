#pragma once
// Buffers for secrets: every byte they ever held is overwritten with zeros
// before the memory is released (reallocations included).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zevrol {

void secure_zero(void* data, std::size_t size);

// Memory for secrets: whole pages of their own, left out of any core dump
// (MADV_DONTDUMP), so a dump never holds a key even where dumps are allowed.
// Throws std::bad_alloc when no pages are left, as operator new does.
void* allocate_secret(std::size_t size);
// Zeroes the bytes and gives the pages back.
void release_secret(void* data, std::size_t size);

template <class T>
struct ZeroingAllocator {
  using value_type = T;
  ZeroingAllocator() = default;
  template <class U>
  ZeroingAllocator(const ZeroingAllocator<U>&) {}  // NOLINT
  T* allocate(std::size_t n) { return static_cast<T*>(allocate_secret(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { release_secret(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const ZeroingAllocator<U>&) const {
    return true;
  }
};

// Secret bytes (keys, opened sealed values).
class SecretBytes {
 public:
  using Storage = std::vector<std::uint8_t, ZeroingAllocator<std::uint8_t>>;
  SecretBytes() = default;
  explicit SecretBytes(std::size_t n) : b_(n) {}
  SecretBytes(const std::uint8_t* data, std::size_t n) : b_(data, data + n) {}
  SecretBytes(const SecretBytes&) = default;
  SecretBytes(SecretBytes&&) noexcept = default;
  SecretBytes& operator=(const SecretBytes&) = default;
  SecretBytes& operator=(SecretBytes&&) noexcept = default;
  ~SecretBytes() { wipe(); }

  std::uint8_t* data() { return b_.data(); }
  const std::uint8_t* data() const { return b_.data(); }
  std::size_t size() const { return b_.size(); }
  bool empty() const { return b_.empty(); }
  void resize(std::size_t n) { b_.resize(n); }
  std::uint8_t& operator[](std::size_t i) { return b_[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return b_[i]; }
  const std::uint8_t* begin() const { return b_.data(); }
  const std::uint8_t* end() const { return b_.data() + b_.size(); }
  std::string_view as_text() const { return {reinterpret_cast<const char*>(b_.data()), b_.size()}; }
  // Zeroes the contents and leaves the buffer empty.
  void wipe() {
    secure_zero(b_.data(), b_.size());
    b_.clear();
  }

 private:
  Storage b_;
};

// Text that holds a secret (password, passphrase, key text, environment value).
class SecretString {
 public:
  using Storage = std::basic_string<char, std::char_traits<char>, ZeroingAllocator<char>>;
  SecretString() = default;
  explicit SecretString(std::string_view text) { append(text); }
  SecretString(const SecretString& other) { append(other.view()); }
  SecretString(SecretString&& other) noexcept : s_(std::move(other.s_)) { other.wipe(); }
  SecretString& operator=(const SecretString& other) {
    if (this != &other) {
      wipe();
      append(other.view());
    }
    return *this;
  }
  SecretString& operator=(SecretString&& other) noexcept {
    if (this != &other) {
      wipe();
      s_ = std::move(other.s_);
      other.wipe();
    }
    return *this;
  }
  ~SecretString() { secure_zero(s_.data(), s_.capacity()); }

  std::string_view view() const { return {s_.data(), s_.size()}; }
  const char* c_str() const { return s_.c_str(); }
  const char* data() const { return s_.data(); }
  char* data() { return s_.data(); }
  std::size_t size() const { return s_.size(); }
  bool empty() const { return s_.empty(); }
  void append(std::string_view text) {
    leave_inline_buffer();
    s_.append(text.data(), text.size());
  }
  void push_back(char c) {
    leave_inline_buffer();
    s_.push_back(c);
  }
  void wipe() {
    secure_zero(s_.data(), s_.capacity());
    s_.clear();
  }
  bool operator==(const SecretString& other) const { return view() == other.view(); }

 private:
  // A short text would live inside the object (the small-string buffer),
  // wherever the object is, instead of in the allocator's pages: a capacity
  // past that buffer keeps every byte in them.
  static constexpr std::size_t kHeapCapacity = 32;
  void leave_inline_buffer() {
    if (s_.capacity() < kHeapCapacity) s_.reserve(kHeapCapacity);
  }

  Storage s_;
};

}  // namespace zevrol
