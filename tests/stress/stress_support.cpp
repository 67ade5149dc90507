/*
 * Holds the shared state of a stress run and the helpers behind it: one global random stream, the
 * run context, the failure report and substring counting. Rng seeds its four state words from
 * successive splitmix64 outputs and then steps as xoshiro256**. Fail joins the open OpScope names
 * into a path and prints a replay line. It then exits at once, without running destructors.
 */
#include <cstdlib>

#include "stress.h"

namespace stress {

namespace {

uint64_t SplitMix64(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint64_t RotateLeft(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// Seeded with 0 until SeedRandom replaces it.
Rng g_random(0);
RunContext g_context;

}  // namespace

Rng::Rng(uint64_t seed) {
  // seed is a copy that SplitMix64 advances, so each state word gets the next output.
  for (uint64_t& word : state_) word = SplitMix64(seed);
}

uint64_t Rng::Next() {
  const uint64_t result = RotateLeft(state_[1] * 5, 7) * 9;
  const uint64_t t = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = RotateLeft(state_[3], 45);
  return result;
}

// Scales the top 32 bits into [0, bound): for example, with bound 100 and top bits 0x80000000 the
// result is 50.
uint32_t Rng::Below(uint32_t bound) { return static_cast<uint32_t>(((Next() >> 32) * bound) >> 32); }

Rng& Random() { return g_random; }
void SeedRandom(uint64_t seed) { g_random = Rng(seed); }
RunContext& Context() { return g_context; }

void Fail(const std::string& what, const std::string& expected, const std::string& seen) {
  std::string path;
  for (const std::string& op : g_context.operations) path += (path.empty() ? "" : " > ") + op;
  std::ostringstream report;
  report << std::hex << "\nSTRESS FAILURE\n  seed      0x" << g_context.seed << std::dec << "\n  step      "
         << g_context.step << "\n  family    " << g_context.family << "\n  operation "
         << (path.empty() ? "(none)" : path) << "\n  check     " << what << "\n  expected  " << expected
         << "\n  seen      " << seen << "\n  replay    torvane_stress --seed 0x" << std::hex << g_context.seed
         << std::dec << " --steps " << g_context.step + 1 << "\n";
  const std::string text = report.str();
  std::fflush(stdout);
  tv::test::WriteReport(text);
  // No destructors and no leak report: the objects under test are in whatever state failed.
  std::_Exit(1);
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  // Searching resumes past each match, so matches are counted without overlap: "aa" occurs twice
  // in "aaaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

}  // namespace stress
