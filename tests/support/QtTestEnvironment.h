// One QApplication for a test program's widget tests, made before the first
// test and destroyed after the last. Include it in one file of the program.
#pragma once

#include <QApplication>
#include <gtest/gtest.h>

#include <memory>

namespace velmoran::test {

class QtTestEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { application_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { application_.reset(); }

private:
    int argc_ = 1;
    char name_[8] = "test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

inline ::testing::Environment* const kQtTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);

} // namespace velmoran::test
