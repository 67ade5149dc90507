// Stress run over the library's stateful families, driven from one seeded random stream.
// Every step picks a family and one of its operations; the family then checks its whole
// state against a small model. Callbacks (deferred calls, hash delete callbacks, resource
// loads and unloads) call back into their object at random.
//
//   torvane_stress [--seconds N] [--long] [--seed S] [--steps N] [--family TEXT]
//
// --seconds: how long to run (default 3); --long: 300 seconds; --seed: replay a run (the
// seed of every run is printed first); --steps: stop after that many steps (a failure
// report names its step, so --seed and --steps replay exactly up to it); --family: only
// the families whose name contains the text (a replay needs the same option).
#include "stress.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Options {
  double seconds = 3;
  uint64_t seed = 0;
  bool seedGiven = false;
  uint64_t maxSteps = 0;  // 0: no limit but the time
  std::string family;     // empty: every family
};

[[noreturn]] void Usage(const char* problem) {
  std::fprintf(
      stderr,
      "torvane_stress: %s\nusage: torvane_stress [--seconds N] [--long] [--seed S] [--steps N] [--family TEXT]\n",
      problem);
  std::exit(2);
}

uint64_t ParseNumber(const char* text, const char* option) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 0);
  if (end == text || *end != '\0') Usage((std::string("bad number for ") + option).c_str());
  return value;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    auto value = [&]() -> const char* {
      if (k + 1 >= argc) Usage((arg + " needs a value").c_str());
      return argv[++k];
    };
    if (arg == "--seconds") {
      options.seconds = std::strtod(value(), nullptr);
    } else if (arg == "--long") {
      options.seconds = 300;
    } else if (arg == "--seed") {
      options.seed = ParseNumber(value(), "--seed");
      options.seedGiven = true;
    } else if (arg == "--steps") {
      options.maxSteps = ParseNumber(value(), "--steps");
    } else if (arg == "--family") {
      options.family = value();
    } else {
      Usage(("unknown option " + arg).c_str());
    }
  }
  if (!options.seedGiven) {
    options.seed = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  std::printf("torvane_stress: seed 0x%llx, %g seconds%s%s%s\n", static_cast<unsigned long long>(options.seed),
              options.seconds, options.maxSteps != 0 ? ", step limit given" : "",
              options.family.empty() ? "" : ", families matching ", options.family.c_str());
  std::fflush(stdout);
  stress::Context().seed = options.seed;
  stress::SeedRandom(options.seed);

  using Maker = std::unique_ptr<stress::Family> (*)();
  const Maker makers[] = {
      stress::MakeStaticPoolFamily,   stress::MakeIndexCreatorFamily, stress::MakeItemTableFamily,
      stress::MakeQuickHashFamily,    stress::MakeVarHashFamily,      stress::MakeResourceCacheFamily,
      stress::MakeItemQueueFamily,    stress::MakeSearchTreeFamily,   stress::MakeDeferredCallFamily,
      stress::MakeVariableHeapFamily, stress::MakeSortFamily,         stress::MakeSortLinkFamily,
  };
  std::vector<std::unique_ptr<stress::Family>> families;
  stress::Context().family = "(setting up the families)";
  for (Maker make : makers) {
    std::unique_ptr<stress::Family> family = make();
    if (std::string(family->Name()).find(options.family) != std::string::npos) families.push_back(std::move(family));
  }
  if (families.empty()) Usage(("no family's name contains " + options.family).c_str());
  const uint32_t familyNum = static_cast<uint32_t>(families.size());
  std::vector<uint64_t> stepsOf(familyNum);

  using Clock = std::chrono::steady_clock;
  const Clock::time_point end =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
  uint64_t step = 0;
  for (;; ++step) {
    if (options.maxSteps != 0 && step == options.maxSteps) break;
    // The clock is read every few steps only; the steps themselves never depend on it.
    if (options.maxSteps == 0 && step % 64 == 0 && Clock::now() >= end) break;
    const uint32_t k = stress::Random().Below(familyNum);
    stress::Context().step = step;
    stress::Context().family = families[k]->Name();
    families[k]->Step();
    ++stepsOf[k];
  }

  // Releasing everything lets the leak checker of a sanitizer build see what stayed.
  stress::Context().step = step;
  for (uint32_t k = 0; k < familyNum; ++k) {
    stress::Context().family = families[k]->Name();
    std::printf("  %-22s %llu steps\n", families[k]->Name(), static_cast<unsigned long long>(stepsOf[k]));
    families[k].reset();
  }
  std::printf("torvane_stress: %llu steps, no mismatch (seed 0x%llx)\n", static_cast<unsigned long long>(step),
              static_cast<unsigned long long>(options.seed));
  return 0;
}
