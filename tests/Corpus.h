#pragma once
// The shared corpus of real documents beside the project (KV_CORPUS_DIR). A
// clone from a public host has none: a test that needs it skips, saying so.

#include <gtest/gtest.h>

#include <filesystem>

#define KV_SKIP_WITHOUT_CORPUS()                     \
  if (!std::filesystem::is_directory(KV_CORPUS_DIR)) \
  GTEST_SKIP() << "no corpus at " << KV_CORPUS_DIR
