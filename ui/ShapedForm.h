// Borderless windows that take their look and outline from a picture and are moved by
// dragging their own surface. The main window and the options dialog both derive from
// TShapedForm, so the shaping and the drag exist once.
#pragma once

#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QRegion>
#include <QWidget>

namespace vestrel {

// The region of every pixel of `picture` whose colour differs from the colour of its pixel
// (0, 0), the key colour. The picture is taken as opaque: only red, green and blue count. A
// key-coloured pixel inside the drawing is left out as well (no flood fill). Built in one pass
// over the pixels. An empty picture gives an empty region.
QRegion ShapeRegion(const QImage& picture);

// True where the window system needs the key-coloured pixels painted transparent as well as
// masked out: on Wayland the mask only sets the input region, a compositor shows the rest.
bool NeedsTransparentKey();

// A frameless top-level window whose background and outline come from a picture.
//
// Until ShapeFormFromPicture runs, the form is a plain rectangle filled with its palette's
// window colour (the form colour). Afterwards the picture is painted at (0, 0) at its own
// size, and every pixel of the key colour is cut out of the window: neither drawn nor hit.
//
// Drag: a press of any mouse button on the form's own surface starts a drag, the moves drag
// the window, a release of any button ends it. Presses reach the form's surface when no
// visible, enabled child takes them. A hidden or disabled TImgBtn therefore lets them
// through. A plain QLabel would let them through too, so labels and gauges on these forms
// must take their presses (use SolidLabel or MouseSolid<> below).
class TShapedForm : public QWidget {
    Q_OBJECT

public:
    explicit TShapedForm(QWidget* parent = nullptr);

    // Makes `picture` the form's background and cuts out its key-coloured pixels. Meant to
    // run once per form; running it again replaces the background and the shape.
    void ShapeFormFromPicture(const QImage& picture);
    bool IsShaped() const { return m_shaped; }

    // Drag handlers; positions are in the form's client coordinates. The button is ignored.
    void FormMouseDown(Qt::MouseButton button, QPoint pos);
    void FormMouseMove(QPoint pos);
    void FormMouseUp(Qt::MouseButton button, QPoint pos);

    // Whether a drag is in progress, and the client position at which it began.
    bool Draging = false;
    int X0 = 0;
    int Y0 = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool HitsShape(QPoint pos) const;

    QPixmap m_background;
    QRegion m_shape;
    bool m_shaped = false;
    bool m_transparentKey = false;
};

// Mixin for the controls of a shaped form that must take the mouse presses on them (labels,
// gauges): while enabled and visible they accept every mouse event, so a press on them never
// reaches the form and starts no drag. Disabled, Qt does not hand them the event and it
// reaches the form, like the surface.
template <class Base>
class MouseSolid : public Base {
public:
    using Base::Base;

protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void mouseMoveEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
};

// A transparent text label that takes the presses on it (see MouseSolid).
class SolidLabel : public MouseSolid<QLabel> {
    Q_OBJECT

public:
    using MouseSolid<QLabel>::MouseSolid;
};

}  // namespace vestrel
