// The scope of a trace line is the qualified function name without return
// type, parameters or template arguments, for every form of function the
// code base writes from.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "TraceCapture.h"

namespace Outer {
namespace Inner {

class Widget {
 public:
  Widget() { TRACE_MSG("ctor"); }
  ~Widget() { TRACE_MSG("dtor"); }
  static const char* name() {
    TRACE_MSG("static");
    return "w";
  }
  int value() const {
    TRACE_MSG("const");
    return 1;
  }
  std::vector<int> list(const std::vector<int>& input) {
    TRACE_MSG("template return");
    return input;
  }
  void withLambda() {
    auto inner = [this](int x) {
      TRACE_MSG("lambda " << x);
      return x + value();
    };
    inner(2);
  }
  void operator()(int) { TRACE_MSG("call"); }
  bool operator<(const Widget&) const {
    TRACE_MSG("less");
    return false;
  }
  Widget& operator<<(int) {
    TRACE_MSG("shift");
    return *this;
  }
  explicit operator bool() const {
    TRACE_MSG("conversion");
    return true;
  }
};

template <typename T>
class Ring {
 public:
  explicit Ring(T) { TRACE_MSG("template ctor"); }
  bool write(const T*, int) {
    TRACE_MSG("template method");
    return true;
  }
};

template <typename T>
T twice(T value) {
  TRACE_MSG("function template");
  return value + value;
}

}  // namespace Inner
}  // namespace Outer

namespace {
void hidden() { TRACE_MSG("anonymous"); }
}  // namespace

struct ScopeCase {
  const char* form;
  const char* message;
  std::function<void()> run;
  const char* scope;
};

void PrintTo(const ScopeCase& scopeCase, std::ostream* out) { *out << scopeCase.form; }

class TraceScope : public testing::TestWithParam<ScopeCase> {};

TEST_P(TraceScope, IsTheQualifiedFunctionName) {
  testsupport::TraceCapture capture;
  GetParam().run();
  EXPECT_EQ(capture.scopeOf(GetParam().message), GetParam().scope);
}

using Outer::Inner::Ring;
using Outer::Inner::Widget;

INSTANTIATE_TEST_SUITE_P(
    Forms, TraceScope,
    testing::Values(
        ScopeCase{"constructor", "ctor", [] { Widget w; (void)w; }, "Outer::Inner::Widget::Widget"},
        ScopeCase{"destructor", "dtor", [] { Widget w; }, "Outer::Inner::Widget::~Widget"},
        ScopeCase{"static", "static", [] { Widget::name(); }, "Outer::Inner::Widget::name"},
        ScopeCase{"const method", "const", [] { const Widget w; w.value(); },
                  "Outer::Inner::Widget::value"},
        ScopeCase{"template return type", "template return", [] { Widget().list({1}); },
                  "Outer::Inner::Widget::list"},
        ScopeCase{"lambda", "lambda 2", [] { Widget().withLambda(); }, "Outer::Inner::Widget::withLambda"},
        ScopeCase{"call operator", "call", [] { Widget()(1); }, "Outer::Inner::Widget::operator()"},
        ScopeCase{"less operator", "less", [] { Widget a; (void)(a < a); },
                  "Outer::Inner::Widget::operator<"},
        ScopeCase{"shift operator", "shift", [] { Widget a; a << 1; }, "Outer::Inner::Widget::operator<<"},
        ScopeCase{"conversion", "conversion", [] { const Widget a; (void)static_cast<bool>(a); },
                  "Outer::Inner::Widget::operator bool"},
        ScopeCase{"class template ctor", "template ctor", [] { Ring<float> r(1.0f); }, "Outer::Inner::Ring::Ring"},
        ScopeCase{"class template method", "template method",
                  [] {
                    float x = 0;
                    Ring<float>(x).write(&x, 1);
                  },
                  "Outer::Inner::Ring::write"},
        ScopeCase{"function template", "function template", [] { Outer::Inner::twice(2); }, "Outer::Inner::twice"},
        ScopeCase{"anonymous namespace", "anonymous", [] { hidden(); }, "{anonymous}::hidden"}),
    [](const testing::TestParamInfo<ScopeCase>& info) {
      std::string name = info.param.form;
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

TEST(TraceScopeTraceLine, HasScopeLineNumberMessageAndOneLineFeed) {
  testsupport::TraceCapture capture;
  const int line = __LINE__ + 1;
  TRACE_MSG("Created " << 12 << " partitions. a@b: c");
  ASSERT_EQ(capture.rawLines().size(), 1u);
  EXPECT_EQ(capture.rawLines()[0], "TraceScopeTraceLine_HasScopeLineNumberMessageAndOneLineFeed_Test::TestBody@" +
                                    std::to_string(line) + ": Created 12 partitions. a@b: c\n");
}
