#include <gtest/gtest.h>

#include "corvane/mapsmith/extraction/symbols.hpp"
#include "extract_cases.hpp"

using namespace corvane::mapsmith;

TEST(ExtractRb, MethodsClassesAndModules) {
  meshlore_test::expect_cases(
      extract_symbols_rb,
      {
          {"module Billing\n  class Invoice < Base\n    def total\n    end\n  end\nend\n",
           {"total use_case high exported line 2", "Billing model high exported line 0",
            "Invoice model high exported line 1"}},
          // Singleton methods all share the name "self": only the first counts.
          {"def self.build(x)\nend\ndef self.parse\nend\n", {"self use_case high exported line 0"}},
          {"def valid?\nend\ndef save!\nend\ndef name=(v)\nend\n",
           {"valid use_case high exported line 0", "save use_case high exported line 2",
            "name use_case high exported line 4"}},
          {"def ==(other)\nend\ndef <=>(other)\nend\nclass << self\nend\n", {}},
          {"class Admin::User < Base\nend\nmodule Api::V1\nend\n",
           {"Admin model high exported line 0", "Api model high exported line 2"}},
          {"private def build_row\nend\n", {}},
          // "_" names are never recorded and never shadow a later name.
          {"def _internal\nend\ndef _internal\nend\nclass _Hidden\nend\n", {}},
          // The leading white space of the pattern runs over blank lines.
          {"end\n\n  def foo\n  end\n", {"foo use_case high exported line 1"}},
          // A method name taken first keeps a class of the same name out.
          {"class A\n  def run\n  end\nend\nclass B\n  def run\n  end\nend\nclass run\n",
           {"run use_case high exported line 1", "A model high exported line 0", "B model high exported line 4"}},
          {"=begin\n  def documented\n=end\n", {"documented use_case high exported line 1"}},
      });
}

TEST(ExtractRb, LineEndIsAFortyLineWindow) {
  const auto last = extract_symbols_rb("x = 1\ndef tail", "lib/a.rb");
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].line_start, 1);
  EXPECT_EQ(last[0].line_end, 1);
  EXPECT_EQ(last[0].id, "lib/a.rb::tail");
  const auto near_end = extract_symbols_rb(meshlore_test::lines_with(20, 9, "def go"), "f");
  ASSERT_EQ(near_end.size(), 1u);
  EXPECT_EQ(near_end[0].line_end, 19);
  const auto long_file = extract_symbols_rb(meshlore_test::lines_with(100, 9, "def go"), "f");
  ASSERT_EQ(long_file.size(), 1u);
  EXPECT_EQ(long_file[0].line_end, 49);
}
