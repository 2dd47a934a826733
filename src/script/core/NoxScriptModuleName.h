// The name of the script file a compiled item comes from. Every checked item
// keeps it so that an error can name its file; the items of one compile
// share one copy of the text instead of each holding its own, which a
// script of many small nodes (a long operator chain) would pay per node.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace velmoran {

class tNoxScriptModuleName {
public:
    tNoxScriptModuleName() = default;
    // A new text; copies of this name share it.
    tNoxScriptModuleName(std::string name) { *this = std::move(name); }
    tNoxScriptModuleName& operator=(std::string name) {
        text_ = name.empty() ? nullptr : std::make_shared<const std::string>(std::move(name));
        return *this;
    }

    const std::string& Text() const { return text_ != nullptr ? *text_ : Empty(); }
    operator const std::string&() const { return Text(); }
    bool empty() const { return text_ == nullptr; }
    void clear() { text_.reset(); }

    friend bool operator==(const tNoxScriptModuleName& name, std::string_view text) {
        return std::string_view(name.Text()) == text;
    }

private:
    static const std::string& Empty() {
        static const std::string empty;
        return empty;
    }

    std::shared_ptr<const std::string> text_;
};

} // namespace velmoran
