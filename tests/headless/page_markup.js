// Loads one page in headless Chromium with scripts off, the page as the browser first
// parses it, and reports its elements in document order, each as its tag name and its
// attribute names ("FONT:color"), and the document's title; names percent-encoded, so
// that whatever a hostile page made of them fits the one-line report.
//
//   node page_markup.js CHROMIUM PROFILE [--no-sandbox] URL
'use strict';
const { runDriver } = require('./browser');

runDriver(async (browser, [url]) => {
  const page = await browser.openPage({ scripts: false });
  await page.navigate(url);
  return page.evaluate(`(() => {
      const name = (text) => encodeURIComponent(text);
      const elements = [...document.querySelectorAll('*')].map((element) =>
        name(element.tagName) + ':' + element.getAttributeNames().map(name).join(','));
      return { elements: elements.join(' '), title: name(document.title) };
    })()`);
});
