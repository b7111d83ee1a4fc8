// Predictive input's dictionary: the built-in word list (generated at build time, ranked by tiers)
// and the words the user picked or spelled, kept per device and put first for their key sequence.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gwes {

// The built-in words: lines "<tier digit><word>\n" sorted by key sequence, then tier, then word.
class WordList {
 public:
  explicit WordList(std::string_view data);
  static const WordList& Builtin();

  size_t size() const { return entries_.size(); }
  // Appends the words spelled by exactly these keys, best tier first, then the first keys.size()
  // letters of longer words (best tier first, each once), until out holds max entries.
  void candidates(std::string_view keys, size_t max, std::vector<std::u16string>& out) const;

 private:
  struct Entry {
    uint32_t offset;
    uint8_t length;
    uint8_t tier;
  };
  std::string_view word(const Entry& e) const { return data_.substr(e.offset, e.length); }
  std::string_view data_;
  std::vector<Entry> entries_;
};

// The learned words: for a key sequence, the words in the order the user last chose them. Bounded
// in size (the least recently chosen go first); the file is replaced whole, by a rename, on each change.
class LearnedWords {
 public:
  static constexpr size_t kMaxWords = 2000;
  explicit LearnedWords(std::u16string devicePath);

  // Reads the file; a damaged line is skipped and reported on the debug output. A missing file is
  // an empty list.
  void load();
  // The words for exactly these keys, most recent first.
  std::vector<std::u16string> find(std::string_view keys) const;
  // Puts the word first for its keys and writes the file. False when it cannot be written (the
  // word is still learned for this run).
  bool learn(std::string_view keys, const std::u16string& word);
  size_t size() const { return words_.size(); }

 private:
  bool save() const;
  std::u16string path_;
  std::vector<std::pair<std::string, std::string>> words_;  // (keys, word), most recent first
};

// The process's dictionary over both; lookups are what the predictive method calls.
class Predictor {
 public:
  Predictor(const WordList& builtin, std::u16string learnedPath);
  // The candidates for a key sequence: learned words first, then the built-in ones.
  std::vector<std::u16string> lookup(std::string_view keys);
  // The user committed a word for these keys; a word that was not the first candidate, or one not
  // in the list at all, is learned.
  void chosen(std::string_view keys, const std::u16string& word);

 private:
  const WordList& builtin_;
  LearnedWords learned_;
  bool loaded_ = false;
};

// The device's predictor (its learned words in \Application Data); Restart drops it, as a new
// process would, so the next use reads the file again.
Predictor& DevicePredictor();
void RestartDevicePredictor();

}  // namespace gwes
