// Permission bits do not stop root, as whom the tests may run: while an
// AsPlainUser lives, files are opened as the user "nobody" when the process
// runs as root, and as the process's own user otherwise. A folder made
// read-only then takes no new file while a file in it made writable for
// everyone stays writable, as on a shared folder of another user.
#pragma once

#include <sys/types.h>
#include <unistd.h>

namespace velmoran::test {

inline constexpr uid_t kNobody = 65534;

class AsPlainUser {
public:
    AsPlainUser() {
        if (::geteuid() != 0) {
            active_ = true;
            return;
        }
        if (::setegid(kNobody) != 0) return;
        if (::seteuid(kNobody) != 0) {
            [[maybe_unused]] const int group = ::setegid(0);
            return;
        }
        active_ = dropped_ = true;
    }
    ~AsPlainUser() {
        if (!dropped_) return;
        [[maybe_unused]] const int user = ::seteuid(0);
        [[maybe_unused]] const int group = ::setegid(0);
    }
    AsPlainUser(const AsPlainUser&) = delete;
    AsPlainUser& operator=(const AsPlainUser&) = delete;

    // False when root could not become "nobody" (no right to change users).
    bool Active() const { return active_; }
    // Whether the files are opened as another user than their owner, root.
    bool Dropped() const { return dropped_; }

private:
    bool active_ = false;
    bool dropped_ = false;
};

} // namespace velmoran::test
