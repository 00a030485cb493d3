#pragma once
// How large the main window's fixed layout is drawn: the display's scale, unless the
// window would then be larger than the screen's work area. Window-free.

// A width and height in the window system's pixels.
struct PixelSize {
  int width = 0;
  int height = 0;
};

struct LayoutOnScreen {
  double displayScale = 1;   // the layout's scale at the display's dpi (1.5 at 144 dpi)
  double smallestScale = 1;  // the scale that draws the layout at its 96-dpi pixels
  PixelSize window;          // the layout's window at 96 dpi: 1110 x 635
  PixelSize content;         // what the client area must hold at 96 dpi: 1090 x 590
  PixelSize frame;           // the frame's borders and title bar: window less client area
  PixelSize workArea;        // the monitor's work area (without the taskbar)
};

// The scale to draw the layout at: the display's, or where the window would not fit
// the work area the largest scale at which it does, but never below the 96-dpi pixels
// (the window may then reach past the work area and be moved by its owner).
double FittingLayoutScale(const LayoutOnScreen& screen);
