// The peer of the launcher in bench/startup: a bare frameless Qt window of the launcher's
// size that shows the same picture and nothing else. It reports its first paint the way the
// launcher does (VESTREL_REPORT_FIRST_PAINT) and runs until it is ended by a signal.
#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <cstdio>

#include "Art.h"
#include "FirstPaint.h"

namespace {

class BareWindow final : public QWidget {
public:
    BareWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
        m_picture = vestrel::art::LoadPixmap(vestrel::art::kBackground);
        setFixedSize(vestrel::art::kBackgroundSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawPixmap(0, 0, m_picture);
        if (!m_painted) {
            m_painted = true;
            vestrel::ReportFirstPaint();
        }
    }

private:
    QPixmap m_picture;
    bool m_painted = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet(vestrel::kReportFirstPaintVariable)) {
        std::fprintf(stderr,
                     "bench_startup_bare is run by bench/startup.sh (scripts/bench startup)\n");
        return 2;
    }
    QApplication app(argc, argv);
    BareWindow window;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        window.move(screen->availableGeometry().center() - window.rect().center());
    }
    window.show();
    return QApplication::exec();
}
