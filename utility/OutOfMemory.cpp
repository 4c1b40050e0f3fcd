/*
 * Keeps the current phase name and a block of memory set aside, both in atomics, so report() can
 * free the block and print the phase with raw write calls; atSearchNode throws std::bad_alloc at a
 * node count read once from the environment.
 */
#include "utility/OutOfMemory.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>

namespace {

std::atomic<const char*> current{"starting"};
std::atomic<void*> kept{nullptr};

void put(const char* text) { [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, text, std::strlen(text)); }

}  // namespace

void OutOfMemory::setPhase(const char* phase) { current.store(phase); }

const char* OutOfMemory::phase() { return current.load(); }

void OutOfMemory::reserve(std::size_t bytes)
{
  release();
  kept.store(std::malloc(bytes));
}

// exchange hands the block to exactly one caller, so a second call, or reserve() after report(),
// frees nothing twice.
void OutOfMemory::release() { std::free(kept.exchange(nullptr)); }

void OutOfMemory::report()
{
  release();
  std::cout.flush();
  std::fflush(stdout);
  put("Out of memory while ");
  put(phase());
  put("\n");
}

void OutOfMemory::atSearchNode(long long nodesProcessed)
{
  static const long long limit = [] {
    const char* text = std::getenv("VORNHALT_TEST_BAD_ALLOC_NODE");
    return text != nullptr && *text != '\0' ? std::atoll(text) : -1LL;
  }();
  if (limit >= 0 && nodesProcessed >= limit) throw std::bad_alloc();
}
