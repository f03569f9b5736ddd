// The synthetic book the benchmarks measure (300 chapters in 3 acts, about 1,000,000 words,
// with beat sheets and notes, generated from a fixed seed so every run measures the same
// text), and running a program as a whole process.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "project/manifest.hpp"

// POSIX leaves this declaration to the program. Passing it to the spawn call lets children see
// variables the benchmarks changed with setenv, such as HOME.
extern char** environ;

namespace voz::bench {

namespace fs = std::filesystem;

constexpr int kActs = 3;
constexpr int kChaptersPerAct = 100;
// 3 acts of 100 chapters with 3334 words each make 1,000,200 words.
constexpr int kWordsPerChapter = 3334;
// Planted once in every chapter. The vocabulary cannot produce it, because no syllable there
// starts with "la", so a search finds exactly one per chapter.
constexpr const char* kEveryChapterWord = "lantern";

// splitmix64: the same sequence on every platform and standard library
struct Rng {
  std::uint64_t s;
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; n must not be 0.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

// Twelve common words, then made-up ones of one to three syllables up to 2000; repeats are kept.
// It has its own generator, so building it takes nothing from the sequence that writes the book.
// The 24 is the number of syllables.
inline const std::vector<std::string>& vocabulary() {
  static const std::vector<std::string> words = [] {
    const char* syllables[] = {"ka", "ro", "mi",  "ten", "sha", "lo", "ver", "an",  "dus", "pe",  "il", "mor",
                               "ta", "ne", "quo", "bri", "sel", "ga", "ul",  "fen", "ori", "zan", "hu", "ces"};
    std::vector<std::string> out = {"the", "and", "a", "of", "to", "in", "she", "he", "was", "it", "said", "over"};
    Rng r{42};
    while (out.size() < 2000) {
      std::string w;
      const std::size_t parts = 1 + r.below(3);
      for (std::size_t i = 0; i < parts; ++i) w += syllables[r.below(24)];
      out.push_back(w);
    }
    return out;
  }();
  return words;
}

// Pads to three digits, so 7 becomes chapter-007 and sorting by name matches the reading order for
// all 300 chapters.
inline std::string chapter_name(int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "chapter-%03d", n);
  return buf;
}

// Creates missing parent folders and replaces an existing file. The stream is a temporary, so the
// file is closed when the statement ends.
inline void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

struct SyntheticBook {
  fs::path root;
  std::vector<fs::path> unit_files;      // every file the Manuscript listing reads
  std::vector<std::string> chapter_rel;  // chapters in reading order
  std::uint64_t words = 0;
};

// All random choices come from one generator in a fixed order, so adding or moving a call to r
// changes every text written after it.
inline SyntheticBook generate(const fs::path& root) {
  SyntheticBook book;
  book.root = root;
  const auto& vocab = vocabulary();
  Rng r{20251213};
  int n = 0;
  // Rises by 1000 across acts and chapters alike: act 1 has 1000, its chapters 2000 to 101000, act
  // 2 has 102000. Chapter numbers also run on, so act 2 begins with chapter-101.
  std::int64_t order = 0;
  write_text(root / "book.md", "---\ntitle: The Synthetic Book\n---\n\n# The Synthetic Book\n");
  for (int act = 1; act <= kActs; ++act) {
    const std::string act_rel = "manuscript/act-" + std::to_string(act) + ".md";
    order += 1000;
    write_text(root / act_rel, "---\nid: manuscript.act" + std::to_string(act) +
                                   "\ntype: manuscript_unit\nunit_type: act\ntitle: \"Act " + std::to_string(act) +
                                   "\"\norder: " + std::to_string(order) + "\n---\n\n# Act " + std::to_string(act) +
                                   "\n");
    book.unit_files.push_back(root / act_rel);
    for (int c = 0; c < kChaptersPerAct; ++c) {
      ++n;
      order += 1000;
      const std::string name = chapter_name(n);
      const std::string rel = "manuscript/act-" + std::to_string(act) + "/" + name + ".md";
      std::string text = "---\nid: manuscript.ch" + std::to_string(n) +
                         "\ntype: manuscript_unit\nunit_type: chapter\ntitle: \"Chapter " + std::to_string(n) +
                         "\"\norder: " + std::to_string(order) + "\ninclude_in_manuscript: true\n---\n\n# Chapter " +
                         std::to_string(n) + "\n\n";
      const std::size_t special = r.below(kWordsPerChapter);
      for (int w = 0; w < kWordsPerChapter; ++w) {
        text += w == static_cast<int>(special) ? std::string(kEveryChapterWord) : vocab[r.below(vocab.size())];
        // The paragraph break is tested first, so it wins where both rules apply, as after word
        // 1170, a multiple of both 90 and 13.
        if (w % 90 == 89)
          text += ".\n\n";
        else if (w % 13 == 12)
          text += ", ";
        else
          text += ' ';
      }
      text += ".\n";
      book.words += kWordsPerChapter;
      write_text(root / rel, text);
      book.unit_files.push_back(root / rel);
      book.chapter_rel.push_back(rel);
      const std::string stem = "manuscript/act-" + std::to_string(act) + "/" + name;
      // The companion files point back to their chapter by its relative path, so moving a chapter
      // affects them too. They are left out of unit_files.
      write_text(root / (stem + ".beat-sheet.md"), "---\nid: beat_sheet.ch" + std::to_string(n) +
                                                       "\ntype: beat_sheet\nfor: " + rel +
                                                       "\n---\n\n- Opening beat\n- Turn\n- Close\n");
      write_text(root / (stem + ".notes.md"), "---\nid: chapter_notes.ch" + std::to_string(n) +
                                                  "\ntype: chapter_notes\nfor: " + rel + "\n---\n\nNotes on " + rel +
                                                  ".\n");
      write_text(root / (stem + ".notes") / "idea.md", "---\ntype: note\n---\n\nAn idea about " + rel + ".\n");
    }
  }
  // Every note names the last chapter, the one the reorder benchmark moves, so there are
  // references in 20 further files to rewrite.
  for (int i = 1; i <= 20; ++i)
    write_text(root / "notes" / ("note-" + std::to_string(i) + ".md"),
               "---\ntype: note\ntitle: Note " + std::to_string(i) + "\n---\n\nSee " +
                   book.chapter_rel[static_cast<std::size_t>(r.below(book.chapter_rel.size()))] + " and " +
                   book.chapter_rel.back() + ".\n");
  std::string story = "schema_version: 1\ntitle: The Synthetic Book\nmanuscript_order:\n";
  for (const auto& rel : book.chapter_rel) story += "  - " + rel + "\n";
  write_text(root / "story.yml", story);
  // Derived from the files on disk, so it must follow all the writes above.
  auto manifest = voz::project::manifest_from_current_files(root);
  if (manifest) (void)voz::project::write_project_manifest(root, *manifest);
  return book;
}

// Runs a program to its end with its standard output thrown away; answers its wait status
// (-1 when it could not be started).
inline int run_process(std::vector<std::string> argv) {
  // Spawning needs writable, null-terminated pointers. They point into this function's own copy of
  // argv, which must not be resized after they are taken.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Redirects only the child's standard output; its error messages still appear.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // Searches PATH for a bare name such as cat, and returns an error number instead of setting
  // errno.
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  // Holds the raw wait status: 0 only after an exit with code 0, 256 after code 1. Waiting also
  // reaps the child.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

}  // namespace voz::bench
