// The news page: the system's web browser control, in place in a holder window. Everything
// about it may fail (a system without the control, or one whose engine never loads a page, as
// under Wine): then there is no browser, and the news area keeps its art.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

namespace vestrel {

class NewsBrowser {
public:
    // The control filling `holder`, or nullptr when it cannot be made. navigateComplete runs
    // at every completed navigation, on the UI thread.
    static std::unique_ptr<NewsBrowser> Create(HWND holder, std::function<void()> navigateComplete);
    ~NewsBrowser();
    NewsBrowser(const NewsBrowser&) = delete;
    NewsBrowser& operator=(const NewsBrowser&) = delete;

    void Navigate(const std::string& url);
    // Fills the holder again after it changed size.
    void FitToHolder();

    class Host;  // the control's site and event sink, a COM object of its own

private:
    NewsBrowser() = default;

    Host* m_host = nullptr;  // holds the control; released at destruction
};

}  // namespace vestrel
