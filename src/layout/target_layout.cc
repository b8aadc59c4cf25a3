#include "layout/target_layout.h"

namespace defmorph::layout {
namespace {

using Lifetime = valuetext::ValueWriter::Lifetime;
// The table names computing functions and constant texts by number.
using enum Computed;
using enum ConstantText;

constexpr TargetItem S(int element) {
  return {ItemKind::String, Computed::None, ConstantText::Empty, 0, std::uint16_t(element)};
}
constexpr TargetItem N(int element) {
  return {ItemKind::Single, Computed::None, ConstantText::Empty, 0, std::uint16_t(element)};
}
constexpr TargetItem S(Computed compute) { return {ItemKind::String, compute}; }
constexpr TargetItem D(Computed compute, int element) {
  return {ItemKind::Double, compute, ConstantText::Empty, 0, std::uint16_t(element)};
}
constexpr TargetItem SConstant(ConstantText text) {
  return {ItemKind::String, Computed::None, text};
}
constexpr TargetItem NConstant(std::int8_t number) {
  return {ItemKind::Single, Computed::None, ConstantText::Empty, number};
}
constexpr TargetItem SEmpty = SConstant(ConstantText::Empty);
constexpr TargetItem NZero = NConstant(0);

constexpr TargetRecord R(std::initializer_list<TargetItem> items) {
  TargetRecord record;
  for (const TargetItem& item : items) {
    record.items[record.count++] = item;
    record.computes = record.computes || item.compute != Computed::None;
  }
  return record;
}

// Record by record, each item as its kind and source: S(57) is element
// E057 as a string, N(30) E030 as a number, NZero and SEmpty defaults,
// SConstant and NConstant other constants.
constexpr TargetRecord Records[] = {
    R({SConstant(VersionMark), S(2), S(3)}),                     // R001
    R({S(4), S(5), S(6)}),                                       // R002
    R({N(7), N(8), N(9)}),                                       // R003
    R({N(10), N(11)}),                                           // R004
    R({N(12), S(13), N(293)}),                                   // R005
    R({N(15), N(16), NZero, NZero}),                             // R006
    R({S(19), S(20), S(21), S(22), S(23), SEmpty}),              // R007
    R({S(25), N(26), N(27)}),                                    // R008
    R({NZero, N(29), N(30)}),                                    // R009
    R({N(31), S(32)}),                                           // R010
    R({S(33), S(34), S(35)}),                                    // R011
    R({S(36), S(37), S(38), S(39)}),                             // R012
    R({S(40), S(41), N(42)}),                                    // R013
    R({S(43), S(44), S(45)}),                                    // R014
    R({D(TextToDouble, 46), D(TextToDouble, 47), NZero}),        // R015
    R({S(49), S(50)}),                                           // R016
    R({S(51), S(52), S(53), S(54)}),                             // R017
    R({S(55), S(56), S(57), S(58)}),                             // R018
    R({S(59), N(60), N(61)}),                                    // R019
    R({N(62), N(63), N(64)}),                                    // R020
    R({NZero, N(66)}),                                           // R021
    R({N(67), S(68)}),                                           // R022
    R({N(69), N(70)}),                                           // R023
    R({N(71), S(72)}),                                           // R024
    R({N(73), S(74)}),                                           // R025
    R({N(75), N(76), N(77)}),                                    // R026
    R({N(78), N(79), N(80)}),                                    // R027
    R({N(81), N(82), S(84)}),                                    // R028
    R({N(85), N(86)}),                                           // R029
    R({N(87), NZero, N(89)}),                                    // R030
    R({N(90), N(91), N(92)}),                                    // R031
    R({N(93), N(94), N(95)}),                                    // R032
    R({N(96), N(97), N(98)}),                                    // R033
    R({N(99), N(100), N(101)}),                                  // R034
    R({N(102), N(103), N(104)}),                                 // R035
    R({N(105), N(106), N(107)}),                                 // R036
    R({N(108), N(109)}),                                         // R037
    R({N(110), N(111), N(112)}),                                 // R038
    R({N(113), N(114), N(115)}),                                 // R039
    R({N(116), N(117), N(118)}),                                 // R040
    R({N(119), N(120), N(121)}),                                 // R041
    R({N(122), N(123), N(124)}),                                 // R042
    R({N(125), N(126), N(127)}),                                 // R043
    R({N(128), N(129), N(130)}),                                 // R044
    R({N(131), N(132), N(133)}),                                 // R045
    R({N(134), NZero, N(136)}),                                  // R046
    R({S(137), N(138), N(139)}),                                 // R047
    R({S(140), S(141)}),                                         // R048
    R({N(142), S(143), N(144)}),                                 // R049
    R({N(145), S(146)}),                                         // R050
    R({S(147), N(148), N(149)}),                                 // R051
    R({N(150), N(151), N(152)}),                                 // R052
    R({S(153), S(154), S(MarkedHead17)}),                        // R053
    R({S(156), S(157), S(158)}),                                 // R054
    R({S(Head7)}),                                               // R055
    R({N(160), N(161), N(162)}),                                 // R056
    R({N(163), N(164), N(165)}),                                 // R057
    R({N(166), N(167), S(168)}),                                 // R058
    R({SEmpty, SEmpty}),                                         // R059
    R({S(171), NZero}),                                          // R060
    R({NZero, NZero}),                                           // R061
    R({SEmpty, S(176)}),                                         // R062
    R({SEmpty, S(178)}),                                         // R063
    R({S(179), S(180), S(181)}),                                 // R064
    R({S(182), N(183)}),                                         // R065
    R({N(184), S(185), N(186), N(187)}),                         // R066
    R({S(188), N(189), N(190)}),                                 // R067
    R({N(191), NZero, N(193), N(194)}),                          // R068
    R({N(195), N(196), N(197)}),                                 // R069
    R({N(198), S(199), S(200), S(201)}),                         // R070
    R({S(202), N(203), S(204)}),                                 // R071
    R({N(205), N(206), NZero}),                                  // R072
    R({N(208), N(209)}),                                         // R073
    R({N(210), N(211)}),                                         // R074
    R({N(212), N(213), N(214)}),                                 // R075
    R({N(215), NZero, NZero, N(218)}),                           // R076
    R({NZero, N(220), S(221), N(222), N(223)}),                  // R077
    R({S(224), S(225), S(226), S(227)}),                         // R078
    R({S(228), S(229)}),                                         // R079
    R({S(230), S(231), N(232)}),                                 // R080
    R({N(233), S(234), N(235)}),                                 // R081
    R({N(236), N(237), N(238)}),                                 // R082
    R({N(239), S(240), S(241), S(242)}),                         // R083
    R({S(243), N(244), S(245)}),                                 // R084
    R({S(246), S(247)}),                                         // R085
    R({N(248), N(249)}),                                         // R086
    R({N(250), NZero, N(252)}),                                  // R087
    R({N(253), N(254), N(255)}),                                 // R088
    R({S(256), N(257), N(258)}),                                 // R089
    R({N(259), N(260), S(261)}),                                 // R090
    R({S(262), S(263)}),                                         // R091
    R({S(264), S(265), NZero}),                                  // R092
    R({N(267), N(268), N(269), N(270)}),                         // R093
    R({N(271), N(272)}),                                         // R094
    R({N(273)}),                                                 // R095
    R({N(274), N(275), N(276)}),                                 // R096
    R({S(277), S(278), S(279)}),                                 // R097
    R({S(280), S(281), S(282), S(283)}),                         // R098
    R({S(284), S(285)}),                                         // R099
    R({S(286), N(287)}),                                         // R100
    R({N(288), N(289), NZero}),                                  // R101
    R({N(291), N(292), NZero, N(294)}),                          // R102
    R({N(295), S(CompositeR103)}),                               // R103
    R({S(297), S(298), S(299)}),                                 // R104
    R({S(300), S(301), S(302), S(303)}),                         // R105
    R({S(304), S(305), S(306), N(307), N(308)}),                 // R106
    R({N(309), N(310), N(311), N(312)}),                         // R107
    R({N(313), S(314), S(315), S(316)}),                         // R108
    R({SEmpty, SEmpty, SEmpty, SEmpty, NConstant(99)}),          // R109
    R({SEmpty, SEmpty, NZero, NZero}),                           // R110
    R({N(318), SEmpty, SEmpty, NZero, SConstant(ClosingMark)}),  // R111
    R({S(177), NConstant(-1)}),                                  // R112
};

static_assert(std::size(Records) == 112);

ItemValue valueOf(const TargetItem& item, const SourceValues& values, std::string& scratch) {
  if (item.compute != Computed::None)
    return computeFunction(item.compute)(values, item.element, scratch);
  if (item.element == 0) return {constantText(item.text), static_cast<double>(item.number)};
  if (item.kind == ItemKind::String) return {values.strings[item.element], 0, true};
  return {{}, values.numbers[item.element]};
}

void write(valuetext::ValueWriter& writer, ItemKind kind, const ItemValue& value, bool last) {
  switch (kind) {
    case ItemKind::String:
      writer.writeString(value.text, last, value.lasting ? Lifetime::Close : Lifetime::Call);
      break;
    case ItemKind::Single:
      writer.writeSingle(static_cast<float>(value.number), last);
      break;
    case ItemKind::Double:
      writer.writeDouble(value.number, last);
      break;
  }
}

// An element or a constant, handed over as it is. Constant texts last as
// long as the program.
void writePlain(valuetext::ValueWriter& writer, const TargetItem& item, const SourceValues& values,
                bool last) {
  const int element = item.element;
  switch (item.kind) {
    case ItemKind::String:
      writer.writeString(element != 0 ? values.strings[element].view() : constantText(item.text),
                         last, Lifetime::Close);
      break;
    case ItemKind::Single:
      writer.writeSingle(element != 0 ? values.numbers[element] : static_cast<float>(item.number),
                         last);
      break;
    case ItemKind::Double:
      writer.writeDouble(element != 0 ? values.numbers[element] : static_cast<double>(item.number),
                         last);
      break;
  }
}

}  // namespace

const std::span<const TargetRecord> TargetLayout{Records};

void writeTargetDefinition(const SourceValues& values, valuetext::ValueWriter& writer,
                           failure::Progress& progress) {
  std::array<ItemValue, MaxRecordItems> items;
  std::array<std::string, MaxRecordItems> scratch;
  int number = 0;
  for (const TargetRecord& record : TargetLayout) {
    progress = {failure::Stage::WritingRecord, ++number};
    const int count = record.count;
    if (!record.computes) {
      for (int i = 0; i < count; ++i) writePlain(writer, record.items[i], values, i + 1 == count);
      continue;
    }
    // Built whole first, so a failing item leaves the record unwritten.
    for (int i = 0; i < count; ++i) items[i] = valueOf(record.items[i], values, scratch[i]);
    for (int i = 0; i < count; ++i) write(writer, record.items[i].kind, items[i], i + 1 == count);
  }
  int entry = 0;
  for (const valuetext::ValueText& text : values.trailingList) {
    progress = {failure::Stage::WritingListRecord, ++entry};
    writer.writeString(text, true, Lifetime::Close);
  }
}

}  // namespace defmorph::layout
