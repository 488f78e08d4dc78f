#include <gtest/gtest.h>

#include "corvane/mapsmith/symbols.hpp"
#include "extract_cases.hpp"

using namespace corvane::mapsmith;

TEST(ExtractRb, MethodsClassesAndModules) {
  meshlore_test::expect_cases(
      extract_symbols_rb,
      {
          {"module Billing\n  class Invoice < Base\n    def total\n    end\n  end\nend\n",
           {"use_case total 2 exported", "model Billing 0 exported", "model Invoice 1 exported"}},
          // Singleton methods all share the name "self": only the first counts.
          {"def self.build(x)\nend\ndef self.parse\nend\n", {"use_case self 0 exported"}},
          {"def valid?\nend\ndef save!\nend\ndef name=(v)\nend\n",
           {"use_case valid 0 exported", "use_case save 2 exported", "use_case name 4 exported"}},
          {"def ==(other)\nend\ndef <=>(other)\nend\nclass << self\nend\n", {}},
          {"class Admin::User < Base\nend\nmodule Api::V1\nend\n",
           {"model Admin 0 exported", "model Api 2 exported"}},
          {"private def build_row\nend\n", {}},
          // "_" names are never recorded and never shadow a later name.
          {"def _internal\nend\ndef _internal\nend\nclass _Hidden\nend\n", {}},
          // The leading white space of the pattern runs over blank lines.
          {"end\n\n  def foo\n  end\n", {"use_case foo 1 exported"}},
          // A method name taken first keeps a class of the same name out.
          {"class A\n  def run\n  end\nend\nclass B\n  def run\n  end\nend\nclass run\n",
           {"use_case run 1 exported", "model A 0 exported", "model B 4 exported"}},
          {"=begin\n  def documented\n=end\n", {"use_case documented 1 exported"}},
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
