#pragma once

#include <string_view>

namespace calyra::render {

// The style sheet of every rendered page: screen, narrow screens (phones)
// and print (a page per measurement result, table heads repeated on every
// printed page, nothing split that reads badly split).
inline constexpr std::string_view PAGE_STYLE = R"css(
:root{--fg:#1b1f24;--muted:#5a6270;--line:#d5d9e0;--head:#f2f4f7;--accent:#1f5fa8;--bad:#b3261e;--ok:#1e7b34;--warn:#8a5a00}
*{box-sizing:border-box}
html{-webkit-text-size-adjust:100%;text-size-adjust:100%}
body{margin:0 auto;max-width:66rem;padding:1rem 1.25rem 3rem;font:16px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",sans-serif;color:var(--fg);background:#fff;overflow-wrap:anywhere}
header.page{border-bottom:3px solid var(--accent);padding-bottom:.5rem;margin-bottom:1rem}
.kind{margin:0;color:var(--muted);text-transform:uppercase;letter-spacing:.06em;font-size:.8rem}
h1{font-size:1.6rem;margin:.1rem 0 .4rem}
h2{font-size:1.3rem;border-bottom:2px solid var(--line);padding-bottom:.2rem;margin:2rem 0 .6rem}
h3{font-size:1.12rem;margin:1.4rem 0 .4rem}
h4{font-size:1rem;margin:1rem 0 .3rem}
p{margin:.2rem 0}
.muted{color:var(--muted)}
.text{white-space:pre-line}
dl.facts{display:grid;grid-template-columns:max-content 1fr;gap:.2rem 1rem;margin:.4rem 0}
dl.facts dt{color:var(--muted)}
dl.facts dd{margin:0}
.columns{display:grid;grid-template-columns:repeat(auto-fit,minmax(16rem,1fr));gap:1rem}
.contact-name,.entry-name,.statement-name,.about-name,.rich-name{font-weight:600}
.statement,.condition,.about,.list,.item{margin:.8rem 0;padding:.5rem .8rem;border-left:3px solid var(--line)}
ul.entries{margin:.2rem 0;padding-left:1.2rem}
ul.entries li{margin:.3rem 0}
.table-scroll{overflow-x:auto;margin:.5rem 0;max-width:100%}
table{border-collapse:collapse;font-variant-numeric:tabular-nums}
caption{text-align:left;font-weight:600;padding:.2rem 0}
th,td{border:1px solid var(--line);padding:.25rem .55rem;text-align:left;vertical-align:top}
thead th{background:var(--head)}
th .u{display:block;font-weight:normal}
th .unc{display:block;font-weight:normal}
th{overflow-wrap:normal}
td{white-space:nowrap;overflow-wrap:normal}
table.identifications td{white-space:normal}
.unc{color:var(--muted)}
.unit.bad{color:var(--bad);text-decoration:underline wavy var(--bad)}
.unit.nondsi{font-style:italic}
.mark{margin-left:.1em}
figure.plot{margin:.6rem 0 1rem}
figure.plot figcaption{color:var(--muted);font-size:.9rem}
svg.plot{width:100%;max-width:42rem;height:auto;display:block}
svg.plot .grid line{stroke:#e3e6eb}
svg.plot .frame{fill:none;stroke:#8a919c}
svg.plot text{font-family:system-ui,"DejaVu Sans",sans-serif;font-size:12px;fill:#333}
svg.plot .label{font-size:13px}
svg.plot .points circle{fill:var(--accent)}
svg.plot .errors line{stroke:var(--accent);stroke-width:1.2}
.state{padding:.4rem .7rem;border-radius:4px;display:inline-block;margin:.2rem 0}
.state.ok{background:#e6f4ea;color:var(--ok)}
.state.bad{background:#fce8e6;color:var(--bad)}
.state.none{background:var(--head);color:var(--muted)}
ol.findings{padding-left:1.4rem}
ol.findings li{margin:.35rem 0}
.badge{display:inline-block;font-size:.75rem;padding:0 .4rem;border-radius:3px;color:#fff;background:var(--muted);margin-right:.3rem}
.sev-error .badge{background:var(--bad)}
.sev-warning .badge{background:var(--warn)}
code{font-family:ui-monospace,"DejaVu Sans Mono",monospace;font-size:.88em;overflow-wrap:anywhere}
.file{margin:.3rem 0}
.file-name{font-weight:600}
footer.page{margin-top:3rem;border-top:1px solid var(--line);padding-top:.5rem;color:var(--muted);font-size:.85rem}
a{color:var(--accent)}
@media (max-width:40rem){
body{padding:.6rem .7rem 2rem;font-size:15px}
h1{font-size:1.3rem}
dl.facts{grid-template-columns:1fr}
dl.facts dd{margin-bottom:.35rem}
.statement,.condition,.about,.list,.item{padding:.3rem .5rem}
}
@media print{
body{max-width:none;padding:0;font-size:10pt}
section.result{break-before:page}
thead{display:table-header-group}
tr,figure.plot,.file,dl.facts{break-inside:avoid}
h2,h3,h4,caption{break-after:avoid}
.table-scroll{overflow:visible}
td{white-space:normal}
a{color:inherit;text-decoration:none}
}
)css";

}  // namespace calyra::render
