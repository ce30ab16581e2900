// The news page's Chromium view: see WebNews.h. The module is compiled into the program as a
// resource (app/CMakeLists.txt), so the launcher stays one file that a self-update replaces
// whole; it is loaded from memory, never written to disk.
#include "WebNews.h"

#include <QFile>
#include <QLoggingCategory>
#include <QResizeEvent>
#include <QUrl>

#ifdef __linux__
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>
#else
#include <QDir>
#include <QLibrary>
#include <QTemporaryFile>
#endif

#include "NewsViewModule.h"

Q_LOGGING_CATEGORY(lcNews, "vestrel.news", QtWarningMsg)

namespace vestrel {

namespace {

constexpr char kEmbeddedModule[] = ":/vestrel-modules/newsview.so";

#ifdef __linux__
void* LoadLibraryImage(const QByteArray& image, QString& error) {
    const int fd = ::memfd_create("vestrel-newsview", MFD_CLOEXEC);
    if (fd < 0) {
        error = QStringLiteral("memfd_create failed");
        return nullptr;
    }
    for (qsizetype done = 0; done < image.size();) {
        const ssize_t n = ::write(fd, image.constData() + done, image.size() - done);
        if (n <= 0) {
            ::close(fd);
            error = QStringLiteral("cannot write the module to memory");
            return nullptr;
        }
        done += n;
    }
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
    // Never unloaded: the view lives until the program ends. Global, as if linked, so Qt's
    // libraries that the module brings share their type information with the program's.
    void* handle = ::dlopen(path.constData(), RTLD_NOW | RTLD_GLOBAL);
    if (handle == nullptr) {
        error = QString::fromLocal8Bit(::dlerror());
    }
    ::close(fd);  // the loader keeps its own mapping
    void* create = handle ? ::dlsym(handle, kNewsViewCreateSymbol) : nullptr;
    if (handle != nullptr && create == nullptr) {
        error = QString::fromLocal8Bit(::dlerror());
    }
    return create;
}
#else
void* LoadLibraryImage(const QByteArray& image, QString& error) {
    // Systems without anonymous memory files load the module from a temporary file, kept
    // while the program runs.
    auto* file = new QTemporaryFile(QDir::temp().filePath(QStringLiteral("vestrel-XXXXXX.dll")));
    if (!file->open() || file->write(image) != image.size() || !file->flush()) {
        error = file->errorString();
        return nullptr;
    }
    file->close();
    QLibrary library(file->fileName());
    if (!library.load()) {
        error = library.errorString();
        return nullptr;
    }
    return reinterpret_cast<void*>(library.resolve(kNewsViewCreateSymbol));
}
#endif

// Qt WebEngine warns when it is loaded after the application object was made, which is by
// design here; while the module loads, those two warnings are dropped and others pass on.
class LateLoadWarningFilter {
public:
    LateLoadWarningFilter() { s_previous = qInstallMessageHandler(&Filter); }
    ~LateLoadWarningFilter() { qInstallMessageHandler(s_previous); }
    LateLoadWarningFilter(const LateLoadWarningFilter&) = delete;
    LateLoadWarningFilter& operator=(const LateLoadWarningFilter&) = delete;

private:
    static void Filter(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtWarningMsg &&
            (text.startsWith(QLatin1String("Qt WebEngine seems to be initialized from a plugin")) ||
             text.startsWith(QLatin1String("Attribute Qt::AA_ShareOpenGLContexts must be set")))) {
            return;
        }
        s_previous(type, context, text);
    }
    static inline QtMessageHandler s_previous = nullptr;
};

NewsViewCreateFunction LoadNewsViewModule() {
    QFile embedded(QString::fromLatin1(kEmbeddedModule));
    if (!embedded.open(QIODevice::ReadOnly)) {
        qCInfo(lcNews) << "the news view module is not in the program";
        return nullptr;
    }
    QString error;
    void* create = LoadLibraryImage(embedded.readAll(), error);
    if (create == nullptr) {
        qCInfo(lcNews) << "no news view:" << error;
        return nullptr;
    }
    return reinterpret_cast<NewsViewCreateFunction>(create);
}

}  // namespace

WebNewsBrowser::WebNewsBrowser(QWidget* parent) : NewsBrowser(parent) {
    const LateLoadWarningFilter filter;
    static const NewsViewCreateFunction create = LoadNewsViewModule();
    if (create == nullptr) {
        return;
    }
    m_view = create(this);
    if (m_view == nullptr) {
        return;
    }
    // A failed load shows no error page: the news area keeps the window's art instead.
    connect(m_view, SIGNAL(loadFinished(bool)), this, SLOT(OnLoadFinished(bool)));
    m_view->setGeometry(rect());
}

void WebNewsBrowser::Navigate(const QString& url) {
    if (m_view != nullptr) {
        m_view->setProperty("url", QUrl::fromUserInput(url));
    }
}

void WebNewsBrowser::OnLoadFinished(bool ok) {
    if (ok) {
        emit NavigateComplete();
    }
}

void WebNewsBrowser::resizeEvent(QResizeEvent* event) {
    NewsBrowser::resizeEvent(event);
    if (m_view != nullptr) {
        m_view->setGeometry(0, 0, event->size().width(), event->size().height());
    }
}

}  // namespace vestrel
