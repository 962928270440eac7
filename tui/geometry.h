// Points and rectangles of the text screen, in character cells. A rectangle
// runs from a (left and top, inclusive) to b (right and bottom, exclusive).
#pragma once

namespace qtoss::tui {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
  Point operator+(Point o) const { return {x + o.x, y + o.y}; }
  Point operator-(Point o) const { return {x - o.x, y - o.y}; }
};

struct Rect {
  Point a;
  Point b;

  constexpr Rect() = default;
  constexpr Rect(int ax, int ay, int bx, int by) : a{ax, ay}, b{bx, by} {}
  constexpr Rect(Point pa, Point pb) : a(pa), b(pb) {}

  int width() const { return b.x - a.x; }
  int height() const { return b.y - a.y; }
  bool empty() const { return a.x >= b.x || a.y >= b.y; }
  bool contains(Point p) const { return p.x >= a.x && p.x < b.x && p.y >= a.y && p.y < b.y; }
  Rect moved(Point d) const { return {a + d, b + d}; }
  Rect grown(int dx, int dy) const { return {a.x - dx, a.y - dy, b.x + dx, b.y + dy}; }
  Rect intersected(Rect o) const {
    Rect r{a.x > o.a.x ? a.x : o.a.x, a.y > o.a.y ? a.y : o.a.y, b.x < o.b.x ? b.x : o.b.x,
           b.y < o.b.y ? b.y : o.b.y};
    if (r.empty()) return {};
    return r;
  }
  bool operator==(const Rect&) const = default;
};

}  // namespace qtoss::tui
