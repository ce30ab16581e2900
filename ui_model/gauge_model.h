// The arithmetic of a progress bar (maximum, position, whole percentage), shared by the
// window's gauge widget and the engine tests' recording view so both clamp alike.
#pragma once

namespace vestrel {

class GaugeModel {
public:
    // Throws Error("Value must be between 1 and 2147483647") for a negative maximum and
    // changes nothing. Returns true when the drawn bar changes.
    bool SetMaximum(int maximum);
    // Held within 0 and the maximum. Returns true when the whole percentage changed.
    bool SetPosition(int position);
    bool AddToPosition(int delta);

    int Maximum() const { return m_maximum; }
    int Position() const { return m_position; }
    // 100 * position / maximum rounded down; 0 with a maximum of 0.
    int Percent() const;
    // How many of a bar's `width` pixels the fill covers: the whole percentage's share.
    int FilledWidth(int width) const { return width * Percent() / 100; }

private:
    int m_maximum = 100;
    int m_position = 0;
};

}  // namespace vestrel
