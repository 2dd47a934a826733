// Block chaining of the x86 core as a test asks, and back as the
// environment set it afterwards, for tests that compare runs with chaining
// on and off.
#pragma once

#include "cpu/x86/CPU86_Chaining.h"

namespace velmoran::test {

class X86ChainingSetting {
public:
    explicit X86ChainingSetting(bool on) : was_(x86::CPU86_ChainingOn()) { x86::CPU86_SetChaining(on); }
    ~X86ChainingSetting() { x86::CPU86_SetChaining(was_); }
    X86ChainingSetting(const X86ChainingSetting&) = delete;
    X86ChainingSetting& operator=(const X86ChainingSetting&) = delete;

private:
    bool was_;
};

} // namespace velmoran::test
