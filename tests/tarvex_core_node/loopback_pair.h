#pragma once
// A test whose installations live in folders of one temporary folder, two of them (A and B)
// started on loopback, B bootstrapping from A.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <string>

#include "node_harness.h"

namespace tarvex::testing {

class LoopbackPairTest : public ::testing::Test {
  protected:
    std::filesystem::path folder(const char* name) const {
        return std::filesystem::path(_root.path().toStdString()) / name;
    }

    void startPair() {
        a = std::make_unique<Installation>(folder("a"));
        b = std::make_unique<Installation>(folder("b"));
        aId = a->startOnLoopback();
        bId = b->startOnLoopback({a->port()});
    }

    QTemporaryDir _root;
    std::unique_ptr<Installation> a, b;
    std::string aId, bId;
};

}  // namespace tarvex::testing
