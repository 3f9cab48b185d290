// Every text the share sheet shows, in English and in Korean, and the rule that picks the language: Korean
// exactly when the member's first preferred language begins with "ko". The sheet's heading, the product's
// name, is the same in both.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wenloxShare {

// The heading of the sheet.
inline constexpr std::string_view kProduct = "wenlox";

class Words {
public:
    explicit Words(bool korean) : korean_(korean) {}

    // The texts in the member's language, chosen once from the first preferred language (`mac::languages`)
    // and kept for the life of the process.
    static const Words& chosen();
    // The rule itself: Korean when the first of the languages begins with "ko".
    static bool koreanFor(const std::vector<std::string>& preferred);

    bool korean() const { return korean_; }
    std::string t(std::string_view english, std::string_view korean) const;

    std::string add() const;
    std::string cancel() const;
    std::string close() const;
    std::string signIn() const;
    std::string signInHow() const;
    std::string workspace() const;
    std::string whereTo() const;
    std::string adding() const;
    std::string added(std::string_view name) const;
    std::string soon(std::string_view name) const;
    std::string someFailed() const;
    std::string nothing() const;
    std::string folder() const;
    std::string tooLarge(std::string_view name) const;
    std::string words() const;

private:
    bool korean_;
};

}  // namespace wenloxShare
