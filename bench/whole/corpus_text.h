// The benchmark corpus's text: prose-like lines from a fixed word list with
// Zipf-like frequencies, sentences and paragraphs, wrapped at 72 columns and
// driven by a fixed-seed generator, so every machine makes the same bytes.
// make_corpus writes it as text.txt; the encoder's sameness test packs it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string>

namespace stub16::bench {

// splitmix64: tiny, fast and fully specified, so the corpus does not depend on the C++ library.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0..n-1; the modulo bias is irrelevant for a corpus.
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Next() % n); }

 private:
  std::uint64_t state_;
};

// Ordered roughly by how common the words are in English, so rank-based weights look natural.
constexpr const char* kWords[] = {
    "the",      "of",       "and",      "to",       "a",        "in",       "is",       "that",
    "for",      "it",       "as",       "was",      "with",     "be",       "by",       "on",
    "not",      "he",       "this",     "are",      "or",       "his",      "from",     "at",
    "which",    "but",      "have",     "an",       "had",      "they",     "you",      "were",
    "their",    "one",      "all",      "we",       "can",      "her",      "has",      "there",
    "been",     "if",       "more",     "when",     "will",     "would",    "who",      "so",
    "no",       "she",      "other",    "its",      "may",      "these",    "what",     "them",
    "than",     "some",     "him",      "time",     "into",     "only",     "do",       "could",
    "new",      "about",    "two",      "first",    "then",     "also",     "any",      "after",
    "like",     "our",      "over",     "such",     "people",   "most",     "made",     "should",
    "between",  "years",    "many",     "those",    "before",   "must",     "through",  "where",
    "much",     "even",     "work",     "each",     "well",     "because",  "state",    "way",
    "under",    "great",    "same",     "world",    "house",    "another",  "while",    "last",
    "might",    "still",    "small",    "found",    "general",  "however",  "system",   "place",
    "water",    "number",   "during",   "without",  "against",  "little",   "country",  "long",
    "program",  "given",    "power",    "course",   "large",    "order",    "school",   "public",
    "possible", "family",   "every",    "second",   "himself",  "thought",  "always",   "whole",
    "morning",  "several",  "question", "although", "river",    "letter",   "window",   "garden",
    "machine",  "evening",  "history",  "picture",  "village",  "problem",  "believe",  "certain",
    "together", "mountain", "children", "interest", "standing", "distance", "language", "remember",
    "government", "afternoon", "difference", "attention", "beautiful", "knowledge", "character",
    "important", "understand", "different", "experience", "sometimes", "particular", "everything",
    "development", "information", "necessary", "conditions", "especially", "themselves",
    "archive",  "disk",     "drive",    "setup",    "member",   "volume",   "paper",    "station",
    "quiet",    "yellow",   "journey",  "harbour",  "lantern",  "meadow",   "thunder",  "whisper",
    "copper",   "silver",   "winter",   "summer",   "autumn",   "spring",   "forest",   "island",
};

// Word rank drawn with weight 1/(rank+1): integer cumulative weights keep the draw exact everywhere.
class WordPicker {
 public:
  WordPicker() {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < std::size(kWords); ++i) {
      total += 1000000 / (i + 1);
      cumulative_[i] = total;
    }
  }
  const char* Pick(Generator& gen) const {
    const std::uint64_t u = gen.Next() % cumulative_.back();
    const auto it = std::upper_bound(cumulative_.begin(), cumulative_.end(), u);
    return kWords[static_cast<std::size_t>(it - cumulative_.begin())];
  }

 private:
  std::array<std::uint64_t, std::size(kWords)> cumulative_{};
};

// Text of at least `size` bytes; the callers cut it to size.
template <typename Sink>
void WriteCorpusText(Sink& out, std::uint64_t size) {
  Generator gen(0x5354554231365458ULL);
  const WordPicker picker;
  std::string line;
  auto flushLine = [&] {
    line += '\n';
    out.Put(line.data(), line.size());
    line.clear();
  };
  while (out.Written() < size) {
    const std::uint32_t sentences = 3 + gen.Below(6);
    for (std::uint32_t s = 0; s < sentences; ++s) {
      const std::uint32_t words = 5 + gen.Below(16);
      for (std::uint32_t w = 0; w < words; ++w) {
        std::string word = picker.Pick(gen);
        if (w == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
        if (w + 1 == words) {
          word += gen.Below(12) == 0 ? '?' : '.';
        } else if (gen.Below(10) == 0) {
          word += ',';
        }
        if (!line.empty() && line.size() + 1 + word.size() > 72) flushLine();
        if (!line.empty()) line += ' ';
        line += word;
      }
    }
    if (!line.empty()) flushLine();
    out.Put("\n", 1);  // blank line between paragraphs
  }
}

// The first `size` bytes of the corpus text.
inline std::string CorpusText(std::uint64_t size) {
  struct Collect {
    std::string text;
    std::uint64_t Written() const { return text.size(); }
    void Put(const char* bytes, std::size_t n) { text.append(bytes, n); }
  } out;
  WriteCorpusText(out, size);
  out.text.resize(size);
  return out.text;
}

}  // namespace stub16::bench
