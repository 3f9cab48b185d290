#include "wenloxShare/words.hpp"

#include "mac/languages.hpp"

namespace wenloxShare {

namespace {

std::string joined(std::string_view a, std::string_view b, std::string_view c) {
    std::string text;
    text.reserve(a.size() + b.size() + c.size());
    text.append(a).append(b).append(c);
    return text;
}

}  // namespace

const Words& Words::chosen() {
    static const Words words{koreanFor(mac::languages().preferred())};
    return words;
}

bool Words::koreanFor(const std::vector<std::string>& preferred) {
    return !preferred.empty() && preferred.front().starts_with("ko");
}

std::string Words::t(std::string_view english, std::string_view korean) const {
    return std::string(korean_ ? korean : english);
}

std::string Words::add() const {
    return t("Add", "추가");
}
std::string Words::cancel() const {
    return t("Cancel", "취소");
}
std::string Words::close() const {
    return t("Close", "닫기");
}
std::string Words::signIn() const {
    return t("Sign in to wenlox first", "먼저 wenlox에 로그인해 주세요");
}
std::string Words::signInHow() const {
    return t("Open the wenlox app and sign in, then share again.",
             "wenlox 앱을 열어 로그인한 뒤 다시 공유해 주세요.");
}
std::string Words::workspace() const {
    return t("Workspace", "워크스페이스");
}
std::string Words::whereTo() const {
    return t("It's added to Downloads in the workspace you pick.",
             "고른 워크스페이스의 다운로드에 추가돼요.");
}
std::string Words::adding() const {
    return t("Adding\u2026", "추가하는 중\u2026");
}
std::string Words::added(std::string_view name) const {
    return korean_ ? joined("", name, "의 다운로드에 추가했어요.")
                   : joined("Added to Downloads in ", name, ".");
}
std::string Words::soon(std::string_view name) const {
    return korean_ ? joined("wenlox이 곧 ", name, "의 다운로드에 추가해요.")
                   : joined("wenlox adds it to Downloads in ", name, " as soon as it can.");
}
std::string Words::someFailed() const {
    return t("Some files couldn't be added.", "일부 파일을 추가하지 못했어요.");
}
std::string Words::nothing() const {
    return t("Nothing here can be added.", "추가할 수 있는 항목이 없어요.");
}
std::string Words::folder() const {
    return t("A folder isn't added \u2014 share the files in it.",
             "폴더는 추가되지 않아요. 폴더 안의 파일을 공유해 주세요.");
}
std::string Words::tooLarge(std::string_view name) const {
    return korean_ ? joined("", name, "은(는) 워크스페이스가 받는 100MB보다 커요.")
                   : joined("", name, " is larger than the 100 MB a workspace takes.");
}
std::string Words::words() const {
    return t("Link or text, kept as a note", "링크나 텍스트, 메모로 보관");
}

}  // namespace wenloxShare
