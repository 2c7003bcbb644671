// Which blocks apply to a host name, and the options that gives it.

#include <algorithm>

#include "import/ssh_config.hpp"

namespace zevrol {

namespace {

// Answers which blocks apply to a host name and which options they give it. The constructor
// indexes the patterns once, evaluate uses that index to find the blocks for one name, and resolve
// and block_applies read its result. Marks per block and per wildcard hold the generation in which
// they were set, so a new name makes them stale without clearing. Blocks are decided in ascending
// order, which both the guards and the rule that the first value wins depend on.
bool is_wildcard(std::u32string_view pattern) { return pattern.find_first_of(U"*?") != std::u32string_view::npos; }

}  // namespace

// Plain patterns go into maps from text to block numbers; wildcards are numbered by distinct text,
// so blocks that share "*.lan" share one match per name. A block with negated patterns only, such
// as "Host !a", enters neither positive list and so never applies.
HostResolver::HostResolver(const ConfigTree& tree) : tree_(tree) {
  std::unordered_map<std::u32string, std::size_t> wildcard_ids;
  auto wildcard_id = [&](std::u32string text) {
    auto [it, added] = wildcard_ids.try_emplace(text, wildcards_.size());
    if (added) wildcards_.push_back(std::move(text));
    return it->second;
  };
  blocks_.resize(tree.blocks.size());
  for (std::size_t i = 0; i < tree.blocks.size(); ++i) {
    Block& block = blocks_[i];
    for (const auto& pattern : tree.blocks[i].patterns) {
      std::u32string lowered = lowercase_chars(pattern);
      const bool negated = !lowered.empty() && lowered.front() == U'!';
      if (negated) lowered.erase(0, 1);
      const bool wild = is_wildcard(lowered);
      if (!negated) block.has_positive = true;
      if (wild) {
        (negated ? block.negative_wild : block.positive_wild).push_back(wildcard_id(std::move(lowered)));
      } else {
        auto& list = (negated ? plain_negative_ : plain_positive_)[std::move(lowered)];
        // `i` only grows, so checking the last entry is enough to list a block once: "Host a A"
        // adds one entry. The lists also come out ascending, as the merge in evaluate needs.
        if (list.empty() || list.back() != i) list.push_back(i);
      }
    }
    if (!block.positive_wild.empty()) wild_blocks_.push_back(i);
  }
  // Zero stands for "never marked"; evaluate never works with generation 0.
  applied_.assign(blocks_.size(), 0);
  plain_hit_.assign(blocks_.size(), 0);
  rejected_.assign(blocks_.size(), 0);
  memo_stamp_.assign(wildcards_.size(), 0);
  memo_value_.assign(wildcards_.size(), false);
}

bool HostResolver::wildcard_matches(std::size_t id, const std::u32string& lowered) {
  if (memo_stamp_[id] != generation_) {
    memo_stamp_[id] = generation_;
    // Only matches really computed are counted, not remembered answers.
    ++wildcard_matches_done_;
    memo_value_[id] = wildcard_match(wildcards_[id], lowered);
  }
  return memo_value_[id];
}

void HostResolver::evaluate(const std::u32string& lowered) {
  if (has_evaluated_ && evaluated_ == lowered) return;
  if (++generation_ == 0) {  // wrapped: old marks could look current
    std::fill(applied_.begin(), applied_.end(), 0);
    std::fill(plain_hit_.begin(), plain_hit_.end(), 0);
    std::fill(rejected_.begin(), rejected_.end(), 0);
    std::fill(memo_stamp_.begin(), memo_stamp_.end(), 0);
    generation_ = 1;
  }
  evaluated_ = lowered;
  has_evaluated_ = true;
  applied_list_.clear();

  static const std::vector<std::size_t> kNone;
  auto hits = plain_positive_.find(lowered);
  const auto& plain = hits == plain_positive_.end() ? kNone : hits->second;
  for (std::size_t b : plain) plain_hit_[b] = generation_;
  if (auto neg = plain_negative_.find(lowered); neg != plain_negative_.end()) {
    for (std::size_t b : neg->second) rejected_[b] = generation_;
  }

  // The blocks that can apply, in block order: those naming it plainly and
  // those with a wildcard pattern.
  std::size_t p = 0, w = 0;
  while (p < plain.size() || w < wild_blocks_.size()) {
    std::size_t b;
    // With plain {0, 3} and wild {1, 3} the order is 0, 1, 3; on a tie both lists advance, so a
    // block is tested once.
    if (w == wild_blocks_.size() || (p < plain.size() && plain[p] <= wild_blocks_[w])) {
      b = plain[p++];
      if (w < wild_blocks_.size() && wild_blocks_[w] == b) ++w;
    } else {
      b = wild_blocks_[w++];
    }
    if (rejected_[b] == generation_) continue;
    const std::size_t guard = tree_.blocks[b].guard;
    // The block holding an Include comes before those it brings in, so its mark for this name is
    // already final. A guard that does not apply rules out everything nested below it.
    if (guard != kNoBlock && applied_[guard] != generation_) continue;
    const Block& block = blocks_[b];
    bool matched = plain_hit_[b] == generation_;
    for (std::size_t i = 0; !matched && i < block.positive_wild.size(); ++i)
      matched = wildcard_matches(block.positive_wild[i], lowered);
    if (!matched) continue;
    bool negated = false;
    for (std::size_t i = 0; !negated && i < block.negative_wild.size(); ++i)
      negated = wildcard_matches(block.negative_wild[i], lowered);
    if (negated) continue;
    applied_[b] = generation_;
    applied_list_.push_back(b);
  }
}

ResolvedHost HostResolver::resolve(std::string_view name) {
  evaluate(lowercase_chars(name));
  ResolvedHost out;
  bool proxy_seen = false;
  for (std::size_t b : applied_list_) {
    for (const auto& [keyword, value] : tree_.blocks[b].options) {
      // Both keywords can end up in the options as separate entries, so the first one met is noted
      // here.
      if (!proxy_seen && (keyword == "proxycommand" || keyword == "proxyjump")) {
        proxy_seen = true;
        out.proxy_command_first = keyword == "proxycommand";
      }
      // An earlier value stays: with "User a" under "Host web" and "User b" under a later "Host
      // *", web gets a.
      out.options.try_emplace(keyword, value);
    }
  }
  return out;
}

bool HostResolver::block_applies(std::size_t index, std::string_view name) {
  evaluate(lowercase_chars(name));
  return index < applied_.size() && applied_[index] == generation_;
}

std::vector<std::string> plain_host_names(const ConfigTree& tree, HostResolver& resolver) {
  std::vector<std::string> names;
  for (const auto& block : tree.blocks) {
    for (const auto& pattern : block.patterns) {
      if (pattern.find_first_of("*?!") != std::string::npos) continue;
      // A name from an included file counts only if the Include's block applies to it. Once over
      // budget, guarded names are left out while unguarded ones still come through.
      if (block.guard != kNoBlock && (resolver.over_budget() || !resolver.block_applies(block.guard, pattern)))
        continue;
      names.push_back(pattern);
    }
  }
  return names;
}

std::vector<std::string> plain_host_names(const ConfigTree& tree) {
  HostResolver resolver(tree);
  return plain_host_names(tree, resolver);
}

// Builds the whole index for one name; for many names, a HostResolver kept across calls does that
// work once.
HostOptions resolve_host_options(const ConfigTree& tree, std::string_view name) {
  return HostResolver(tree).resolve(name).options;
}

// The reader stores keywords in lower case, so `keyword` must be too. A value of `22 # x` gives
// "22", and one with only a comment gives nothing.
std::optional<std::string> first_option_word(const HostOptions& options, std::string_view keyword) {
  auto it = options.find(keyword);
  if (it == options.end()) return std::nullopt;
  auto words = split_config_words(it->second);
  if (words.empty()) return std::nullopt;
  return std::move(words.front());
}

}  // namespace zevrol
