// Runs axe-core, the accessibility engine of the browsers' own audit tools, on the room's
// four pages in headless Chromium, on a desktop and a phone screen, light and dark: Root,
// Entrance, Talk (log frame included) and Log, each once its log has been taken over by
// the page's script. Reports every violation, of any impact.
//
//   node a11y_browser.js CHROMIUM PROFILE [--no-sandbox] URL TALK_QUERY
//
// TALK_QUERY is the query that enters the room with a name (Shift_JIS, percent-encoded).
'use strict';
const fs = require('fs');
const path = require('path');
const { runDriver } = require('./browser');

const axeSource = fs.readFileSync(
  path.join(__dirname, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');

const SCREENS = [
  { screen: 'desktop', width: 1280, height: 800 },
  { screen: 'phone', width: 390, height: 780, mobile: true },
];

runDriver(async (browser, [url, talkQuery]) => {
  const pages = [
    { page: 'Root', path: '', ready: "!!document.querySelector('form[action=\"/top\"]')" },
    { page: 'Entrance', path: 'top', ready: "!!document.querySelector('form[action=\"/top\"]')" },
    { page: 'Talk', path: `top?${talkQuery}`,
      ready: "window.frames.log.document.querySelectorAll('#lines > div').length > 0" },
    { page: 'Log', path: 'log', ready: "document.querySelectorAll('#lines > div').length > 0" },
  ];
  const checked = [];
  const violations = [];
  for (const screen of SCREENS) {
    for (const dark of [false, true]) {
      const tab = await browser.openPage({ ...screen, dark, preload: axeSource });
      for (const { page, path: where, ready } of pages) {
        await tab.navigate(url + where);
        await tab.waitFor(ready, `${page} with its lines`);
        const found = await tab.evaluate(`axe.run(document, { resultTypes: ['violations'] })
          .then((result) => result.violations.map((rule) => ({ rule: rule.id,
            impact: rule.impact, nodes: rule.nodes.map((node) => ({ target: node.target.flat().join(' '), why: node.failureSummary })) })))`);
        const seen = { page, screen: screen.screen, scheme: dark ? 'dark' : 'light' };
        checked.push(seen);
        for (const violation of found) violations.push({ ...seen, ...violation });
      }
      await tab.send('Page.close');
    }
  }
  const { version } = require('./node_modules/axe-core/package.json');
  return { axe: version, checked: checked.length, violations };
});
