// The news browser: see NewsBrowser.h. The control is an OLE object embedded in place: the
// host gives it a client site, an in-place site and frame (the holder window), and receives
// its events through a connection point (DISPID_NAVIGATECOMPLETE2 is all it listens to).
#include "NewsBrowser.h"

#include <exdisp.h>
#include <exdispid.h>
#include <ole2.h>
#include <oleidl.h>

#include <atomic>

#include "Handles.h"
#include "WinText.h"

namespace vestrel {

class NewsBrowser::Host final : public IOleClientSite,
                                public IOleInPlaceSite,
                                public IOleInPlaceFrame,
                                public IDispatch {
public:
    Host(HWND holder, std::function<void()> navigateComplete)
        : m_holder(holder), m_navigateComplete(std::move(navigateComplete)) {}

    // The steps depend on each other: the site must be set before the activating verb, which asks
    // it for windows and rectangles. COM must already be initialised on the thread. A false return
    // can leave the object half set up, so the caller runs Unembed even then.
    bool Embed() {
        if (FAILED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                    reinterpret_cast<void**>(m_object.Put())))) {
            return false;
        }
        if (FAILED(m_object->SetClientSite(static_cast<IOleClientSite*>(this)))) {
            return false;
        }
        OleSetContainedObject(m_object.Get(), TRUE);
        RECT area{};
        GetClientRect(m_holder, &area);
        // During this call the control comes back to this object for CanInPlaceActivate, GetWindow
        // and GetWindowContext, so m_holder has to be a live window by now.
        if (FAILED(m_object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr,
                                    static_cast<IOleClientSite*>(this), 0, m_holder, &area))) {
            return false;
        }
        if (FAILED(m_object->QueryInterface(IID_IWebBrowser2,
                                            reinterpret_cast<void**>(m_browser.Put())))) {
            return false;
        }
        m_browser->put_Silent(VARIANT_TRUE);  // no script error boxes over the launcher
        ComPtr<IConnectionPointContainer> points;
        if (SUCCEEDED(m_object->QueryInterface(IID_IConnectionPointContainer,
                                               reinterpret_cast<void**>(points.Put()))) &&
            SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, m_events.Put()))) {
            // Without a connection the browser still counts as embedded, but navigateComplete
            // never runs. Dropping m_events keeps Unembed from calling Unadvise with a cookie that
            // was never handed out.
            if (FAILED(m_events->Advise(static_cast<IDispatch*>(this), &m_cookie))) {
                m_events.Reset();
            }
        }
        return true;
    }

    void Fit() {
        ComPtr<IOleInPlaceObject> inPlace;
        if (m_object && SUCCEEDED(m_object->QueryInterface(
                            IID_IOleInPlaceObject, reinterpret_cast<void**>(inPlace.Put())))) {
            RECT area{};
            GetClientRect(m_holder, &area);
            inPlace->SetObjectRects(&area, &area);
        }
    }

    // Undoes Embed from any point it reached, as each pointer is tested or may be null. The event
    // connection goes first, so closing the control raises no more events here.
    void Unembed() {
        if (m_events) {
            m_events->Unadvise(m_cookie);
            m_events.Reset();
        }
        m_browser.Reset();
        if (m_object) {
            m_object->Close(OLECLOSE_NOSAVE);
            // Makes the control let go of its reference to this site; otherwise the two would keep
            // each other alive after the owner's Release.
            m_object->SetClientSite(nullptr);
            m_object.Reset();
        }
        // The control may still hold a reference for a while, so a late Invoke must find no
        // callback into an owner that is gone.
        m_navigateComplete = nullptr;
    }

    void Navigate(const std::string& url) {
        if (!m_browser) {
            return;
        }
        // Automation strings are BSTRs with a length prefix, so a plain wide pointer will not do.
        // The caller keeps ownership of an argument, hence the free after the call.
        BSTR address = SysAllocString(Widen(url).c_str());
        // One VT_EMPTY variant stands for all four optional arguments: flags, target frame, post
        // data and headers.
        VARIANT empty;
        VariantInit(&empty);
        m_browser->Navigate(address, &empty, &empty, &empty, &empty);
        SysFreeString(address);
    }

    // IUnknown (one object, one count, for every interface).
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // IUnknown is inherited through several bases, each at its own address. COM compares
        // objects by this pointer, so IID_IUnknown has to give the same base every time.
        if (iid == IID_IUnknown || iid == IID_IOleClientSite) {
            *out = static_cast<IOleClientSite*>(this);
        } else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite) {
            *out = static_cast<IOleInPlaceSite*>(this);
        } else if (iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame) {
            *out = static_cast<IOleInPlaceFrame*>(this);
        } else if (iid == IID_IDispatch || iid == DIID_DWebBrowserEvents2) {
            *out = static_cast<IDispatch*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        // The caller owns the pointer it receives and will Release it.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The result is kept in a local because m_references no longer exists after the delete.
        const ULONG left = --m_references;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    // IOleClientSite: nothing to save, no container of our own.
    HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow, for the site and the frame alike: the holder.
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* out) override {
        *out = m_holder;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite.
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
    // Tells the control where it may draw: position and clip are both the holder's whole client
    // area, so nothing is cut off. A null document window means the frame is the document window
    // too.
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame,
                                               IOleInPlaceUIWindow** document, LPRECT position,
                                               LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
        *frame = static_cast<IOleInPlaceFrame*>(this);
        // The frame pointer handed out is a counted reference which the control releases.
        AddRef();
        *document = nullptr;
        GetClientRect(m_holder, position);
        GetClientRect(m_holder, clip);
        info->fMDIApp = FALSE;
        info->hwndFrame = m_holder;
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }

    // IOleInPlaceUIWindow and IOleInPlaceFrame: no menus, tool space or status line.
    HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    // Refusing tool space keeps the control from placing toolbars around the page, which would
    // need room in the holder.
    HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override {
        return INPLACE_E_NOTOOLSPACE;
    }
    HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
    // S_FALSE says the key was not used as an accelerator, so the control goes on handling it.
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    // IDispatch: the browser's events.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    // Every event arrives here, told apart by its number alone; the arguments are not read.
    // Unhandled events get S_OK as well. A page with frames can complete several navigations, so
    // the callback must bear being run repeatedly.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                                     EXCEPINFO*, UINT*) override {
        if (member == DISPID_NAVIGATECOMPLETE2 && m_navigateComplete) {
            m_navigateComplete();
        }
        return S_OK;
    }

private:
    // Private, so only Release can end the object's life.
    ~Host() = default;

    HWND m_holder;
    std::function<void()> m_navigateComplete;
    // Starts at one for the reference Create receives from new, which NewsBrowser's destructor
    // gives up.
    std::atomic<ULONG> m_references{1};
    ComPtr<IOleObject> m_object;
    ComPtr<IWebBrowser2> m_browser;
    ComPtr<IConnectionPoint> m_events;
    DWORD m_cookie = 0;
};

std::unique_ptr<NewsBrowser> NewsBrowser::Create(HWND holder,
                                                 std::function<void()> navigateComplete) {
    auto* host = new NewsBrowser::Host(holder, std::move(navigateComplete));
    if (!host->Embed()) {
        // Unembed breaks the ties of a partial Embed, and Release then drops Create's own
        // reference.
        host->Unembed();
        host->Release();
        return nullptr;
    }
    // The constructor is private, out of make_unique's reach. m_host is set at once because the
    // destructor uses it without a null test.
    std::unique_ptr<NewsBrowser> browser(new NewsBrowser());
    browser->m_host = host;
    return browser;
}

NewsBrowser::~NewsBrowser() {
    m_host->Unembed();
    m_host->Release();
}

void NewsBrowser::Navigate(const std::string& url) {
    m_host->Navigate(url);
}

void NewsBrowser::FitToHolder() {
    m_host->Fit();
}

}  // namespace vestrel
