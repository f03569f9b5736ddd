/*
 * Holds one process-wide table of operations that is written once under a mutex and read without a
 * lock.
 */
#include "project/manuscript_rules.hpp"

#include <atomic>
#include <mutex>

namespace voz::project {

namespace {
ManuscriptRules g_rules;
std::atomic<bool> g_installed{false};
std::mutex g_install_mutex;
}  // namespace

void install_manuscript_rules(const ManuscriptRules& rules) {
  std::lock_guard lock(g_install_mutex);
  if (g_installed.load(std::memory_order_relaxed)) return;  // the first installation stays
  g_rules = rules;
  // Pairs with the acquire load in the getter: a reader that sees true also sees the finished copy
  // in g_rules.
  g_installed.store(true, std::memory_order_release);
}

const ManuscriptRules* installed_manuscript_rules() {
  return g_installed.load(std::memory_order_acquire) ? &g_rules : nullptr;
}

}  // namespace voz::project
