'use strict';
// The page's one script: draws the file from the data embedded beside it. Every text that
// comes from the file reaches the document through text nodes (textContent, createTextNode)
// or attribute values, never as markup. Parts are drawn when they are looked at: the hex
// view and the block list only the rows in sight, the frames' images when shown.
(function () {
  const data = JSON.parse(document.getElementById('data').textContent);
  const page = data.page;
  const $ = (id) => document.getElementById(id);

  // ---- helpers -------------------------------------------------------------------------

  // An element with attributes and children; a child that is a string becomes a text node.
  function el(tag, attrs, ...children) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, String(v));
    for (const c of children) e.append(typeof c === 'string' ? document.createTextNode(c) : c);
    return e;
  }
  const hex = (n, width) => n.toString(16).padStart(width || 1, '0');
  const offsetText = (n) => '0x' + hex(n);
  const plural = (n, word) => n + ' ' + word + (n === 1 ? '' : 's');
  const kindNames = {
    header: 'header', graphic_control: 'graphic control', application: 'application',
    comment: 'comment', plain_text: 'plain text', extension: 'extension', image: 'image',
    trailer: 'trailer',
  };

  let fileBytes = null;
  function bytes() {
    if (fileBytes === null) {
      const text = atob($('bytes').textContent.trim());
      fileBytes = new Uint8Array(text.length);
      for (let i = 0; i < text.length; i++) fileBytes[i] = text.charCodeAt(i);
    }
    return fileBytes;
  }

  // ---- the parts of the file: the header with its table, then each block --------------

  const gct = data.global_color_table;
  const headerEnd = gct ? gct.offset + gct.length : Math.min(13, data.file_length);
  const entries = [{ kind: 'header', offset: 0, length: headerEnd, index: -1, report: data.header }];
  data.blocks.forEach((b, i) => entries.push({ kind: b.kind, offset: b.offset, length: b.length, index: i, report: b }));
  entries.forEach((e, i) => { e.lines = page.lines[i] || ''; e.fields = page.fields[i] || []; });

  function entryName(e) {
    return e.index < 0 ? 'header' : 'block ' + e.index + ': ' + kindNames[e.kind];
  }
  // A few words of what the block holds, from the JSON report's values.
  function entryNote(e) {
    const r = e.report;
    switch (e.kind) {
      case 'header': return r.signature + ' ' + r.width + ' x ' + r.height;
      case 'graphic_control': return 'delay ' + r.delay + ', disposal ' + r.disposal;
      case 'application': return r.identifier + r.authentication_code;
      case 'comment': case 'plain_text': return r.text.slice(0, 40);
      case 'image': return r.width + ' x ' + r.height + ' at ' + r.left + ',' + r.top;
      default: return '';
    }
  }
  // The part that holds byte `at`, or -1.
  function entryAt(at) {
    let lo = 0, hi = entries.length - 1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1, e = entries[mid];
      if (at < e.offset) hi = mid - 1;
      else if (at >= e.offset + e.length) lo = mid + 1;
      else return mid;
    }
    return -1;
  }
  const blockEntry = (index) => index + 1;

  // ---- summary -------------------------------------------------------------------------

  function drawSummary() {
    document.title = 'palimar: ' + data.file;
    $('title').textContent = data.file;
    const images = data.blocks.filter((b) => b.kind === 'image').length;
    $('summary').textContent = [data.header.signature, data.header.width + ' x ' + data.header.height + ' logical screen',
      plural(data.file_length, 'byte'), plural(data.blocks.length, 'block'), plural(images, 'image')].join(', ');
    if (data.fault) {
      const f = $('fault');
      f.hidden = false;
      f.append(document.createTextNode(data.fault.message + ' '),
        el('a', { href: '#offset=' + offsetText(data.fault.offset) }, 'at ' + offsetText(data.fault.offset)));
    }
  }

  // ---- the byte map --------------------------------------------------------------------

  const map = $('map');
  const cssVar = (name) => getComputedStyle(document.documentElement).getPropertyValue(name).trim() || 'gray';
  const kindColors = {};
  const kindColor = (kind) => kindColors[kind] || (kindColors[kind] = cssVar('--k-' + kind));
  function drawMap() {
    const ratio = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(map.clientWidth * ratio)), h = Math.max(1, Math.round(map.clientHeight * ratio));
    map.width = w;
    map.height = h;
    const g = map.getContext('2d');
    const scale = w / Math.max(1, data.file_length);
    g.fillStyle = kindColor('rest');
    g.fillRect(0, 0, w, h);
    for (const e of entries) {
      g.fillStyle = kindColor(e.kind);
      const x = e.offset * scale;
      g.fillRect(x, 0, Math.max(e.length * scale, 1), h);
    }
    if (selected >= 0) {
      const e = entries[selected];
      g.strokeStyle = cssVar('--mark');
      g.lineWidth = Math.max(2, ratio * 2);
      g.strokeRect(e.offset * scale, g.lineWidth / 2, Math.max(e.length * scale, g.lineWidth), h - g.lineWidth);
    }
  }
  function mapEntry(event) {
    const box = map.getBoundingClientRect();
    const at = Math.floor((event.clientX - box.left) / box.width * data.file_length);
    return entryAt(Math.min(Math.max(at, 0), data.file_length - 1));
  }
  function describe(i) {
    if (i < 0) return 'bytes no block holds';
    const e = entries[i];
    return entryName(e) + ', offset ' + offsetText(e.offset) + ', ' + plural(e.length, 'byte');
  }
  map.addEventListener('mousemove', (event) => { $('map-info').textContent = describe(mapEntry(event)); });
  map.addEventListener('click', (event) => { const i = mapEntry(event); if (i >= 0) select(i); });

  // ---- the block list: only the rows in sight ------------------------------------------

  const list = $('blocks');
  let listRowHeight = 0;
  // A row is made cheaply: its text in one node, its kind's colour from a class, one click
  // handler for the whole list.
  function listRow(i) {
    const e = entries[i];
    const row = document.createElement('div');
    row.id = 'entry-' + i;
    row.className = 'entry k-' + e.kind;
    row.setAttribute('role', 'option');
    row.setAttribute('aria-selected', String(i === selected));
    row.dataset.kind = e.kind;
    row.dataset.offset = e.offset;
    row.dataset.length = e.length;
    const note = entryNote(e);
    row.textContent = entryName(e) + '  ' + offsetText(e.offset) + '  ' + plural(e.length, 'byte') + (note ? '  ' + note : '');
    return row;
  }
  function measureListRow() {
    const probe = listRow(0);
    $('blocks-rows').append(probe);
    listRowHeight = probe.getBoundingClientRect().height || 20;
    probe.remove();
  }
  function drawList() {
    measureListRow();
    $('blocks-space').style.height = (entries.length * listRowHeight) + 'px';
    // A short list's box is only as tall as its rows.
    list.style.height = entries.length < 20 ? (entries.length * listRowHeight + 2) + 'px' : '';
    const top = Math.max(0, Math.floor(list.scrollTop / listRowHeight) - 40);
    const count = Math.ceil(list.clientHeight / listRowHeight) + 80;
    const slice = document.createDocumentFragment();
    for (let i = top; i < Math.min(entries.length, top + count); i++) slice.append(listRow(i));
    const box = $('blocks-rows');
    box.style.top = (top * listRowHeight) + 'px';
    box.replaceChildren(slice);
    if (document.getElementById('entry-' + selected)) list.setAttribute('aria-activedescendant', 'entry-' + selected);
    else list.removeAttribute('aria-activedescendant');
  }
  // Brings row i into sight.
  function showListRow(i) {
    measureListRow();
    $('blocks-space').style.height = (entries.length * listRowHeight) + 'px';
    const top = i * listRowHeight, bottom = top + listRowHeight;
    if (top < list.scrollTop) list.scrollTop = top;
    else if (bottom > list.scrollTop + list.clientHeight) list.scrollTop = bottom - list.clientHeight;
    drawList();
  }
  let listPending = false;
  list.addEventListener('scroll', () => {
    if (listPending) return;
    listPending = true;
    requestAnimationFrame(() => { listPending = false; drawList(); });
  });
  list.addEventListener('click', (event) => {
    const row = event.target.closest('.entry');
    if (row) select(Number(row.id.slice(6)));
  });

  // ---- the selected part: its report lines, its fields, its bytes ----------------------

  let selected = -1;
  let marked = -1;      // the field marked in the hex view, -1 for none
  let here = -1;        // the byte a link pointed to, -1 for none
  function select(i, options) {
    if (i < 0 || i >= entries.length) return;
    const o = options || {};
    selected = i;
    marked = -1;
    here = o.at === undefined ? -1 : o.at;
    const e = entries[i];
    showListRow(i);
    $('detail-heading').textContent = entryName(e) + ' at ' + offsetText(e.offset) + ', ' + plural(e.length, 'byte');
    $('map-info').textContent = describe(i);
    $('lines').textContent = e.lines;
    drawFields(e);
    $('hex').scrollTop = here >= 0 ? hexRowTop(here) : 0;
    drawHex();
    drawMap();
    const hash = e.index < 0 ? '#header' : '#block=' + e.index;
    if (!o.fromHash) { try { history.replaceState(null, '', here >= 0 ? '#offset=' + offsetText(here) : hash); } catch (err) { /* an opaque origin */ } }
  }
  function drawFields(e) {
    const ul = $('fields');
    ul.replaceChildren();
    e.fields.forEach(([name, offset, length], f) => {
      const li = el('li', { class: 'f' + (f % 6), tabindex: '0', 'data-offset': offset, 'data-length': length },
        name + ' ' + offsetText(offset) + (length > 1 ? ' (' + length + ')' : ''));
      const mark = () => {
        marked = marked === f ? -1 : f;
        for (const other of ul.children) other.classList.toggle('on', other === li && marked === f);
        $('hex').scrollTop = hexRowTop(offset);
        drawHex();
      };
      li.addEventListener('click', mark);
      li.addEventListener('keydown', (event) => { if (event.key === 'Enter') mark(); });
      ul.append(li);
    });
  }

  // ---- the hex view: only the rows in sight --------------------------------------------

  const hexBox = $('hex');
  let rowHeight = 0;
  let perRow = 16;  // bytes a row: 8 where 16 would not fit the box (a narrow window, a large zoom)
  function measureRow() {
    const probe = el('div', { class: 'row' }, '0'.repeat(78));
    probe.style.display = 'inline-block';  // as wide as a 16-byte row's text, not the box
    $('hex-rows').append(probe);
    const box = probe.getBoundingClientRect();
    rowHeight = box.height || 16;
    perRow = box.width <= hexBox.clientWidth ? 16 : 8;
    probe.remove();
  }
  function hexRange() {
    const e = entries[selected];
    const first = Math.floor(e.offset / perRow) * perRow;
    return { first, rows: Math.max(1, Math.ceil((e.offset + e.length - first) / perRow)), e };
  }
  function hexRowTop(at) {
    measureRow();
    const { first } = hexRange();
    return Math.max(0, (Math.floor((at - first) / perRow) - 2) * rowHeight);
  }
  function fieldIndexAt(fields, at) {
    let lo = 0, hi = fields.length - 1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1, [, offset, length] = fields[mid];
      if (at < offset) hi = mid - 1;
      else if (at >= offset + length) lo = mid + 1;
      else return mid;
    }
    return -1;
  }
  function hexRow(at, e, b) {
    const end = e.offset + e.length;
    const hx = el('span', { class: 'hx' }), tx = el('span', { class: 'tx' });
    for (let k = 0; k < perRow; k++) {
      const p = at + k;
      if (k > 0) hx.append(k === 8 ? '  ' : ' ');
      if (p < e.offset || p >= end || p >= b.length) {
        hx.append(el('span', { class: 'out' }, '  '));
        tx.append(' ');
        continue;
      }
      const f = fieldIndexAt(e.fields, p);
      const attrs = { class: 'b' + (f >= 0 ? ' f' + (f % 6) : '') + (f === marked && f >= 0 ? ' on' : '') + (p === here ? ' here' : '') };
      if (f >= 0) attrs.title = e.fields[f][0];
      hx.append(el('span', attrs, hex(b[p], 2)));
      const c = b[p];
      tx.append(el('span', attrs, c >= 0x20 && c < 0x7f ? String.fromCharCode(c) : '.'));
    }
    return el('div', { class: 'row', 'data-offset': at }, el('span', { class: 'at' }, hex(at, 8)), '  ', hx, '  ', tx);
  }
  function drawHex() {
    if (selected < 0) return;
    measureRow();
    const { first, rows: total, e } = hexRange();
    $('hex-space').style.height = (total * rowHeight) + 'px';
    // A short block's box is only as tall as its rows.
    hexBox.style.height = total < 24 ? (total * rowHeight + 2) + 'px' : '';
    const top = Math.max(0, Math.floor(hexBox.scrollTop / rowHeight) - 4);
    const count = Math.ceil(hexBox.clientHeight / rowHeight) + 8;
    const b = bytes();
    const box = $('hex-rows');
    const slice = document.createDocumentFragment();
    for (let r = top; r < Math.min(total, top + count); r++) slice.append(hexRow(first + r * perRow, e, b));
    box.style.top = (top * rowHeight) + 'px';
    box.replaceChildren(slice);
  }
  let hexPending = false;
  hexBox.addEventListener('scroll', () => {
    if (hexPending) return;
    hexPending = true;
    requestAnimationFrame(() => { hexPending = false; drawHex(); });
  });

  // ---- the address: #header, #block=N, #offset=0xN -------------------------------------

  function follow(hash) {
    let m;
    if ((m = /^#block=(\d+)$/.exec(hash)) && +m[1] < data.blocks.length) select(blockEntry(+m[1]), { fromHash: true });
    else if ((m = /^#offset=(0x[0-9a-fA-F]+|\d+)$/.exec(hash))) {
      const at = Number(m[1]);
      const i = entryAt(at);
      if (i >= 0) select(i, { fromHash: true, at });
    } else if (hash === '#header') select(0, { fromHash: true });
    else return false;
    return true;
  }
  window.addEventListener('hashchange', () => follow(location.hash));

  // ---- the frames: a strip, one at full size, played on its timeline -------------------

  const timeline = data.timeline;
  const pictures = data.frames;  // per policy, a data: URL a frame (or an earlier frame's index)
  const picture = (i) => {
    const list = pictures && pictures[policy];
    const p = list ? list[i] : null;
    return typeof p === 'number' ? list[p] : p;
  };
  let policy = 'browser';
  let frame = -1;
  let playing = null;  // the pending step of the play
  const played = (f) => f[policy === 'browser' ? 'browser' : 'here'];
  // The image block of each frame, by its descriptor's offset.
  const blockAt = new Map();
  data.blocks.forEach((b, i) => { if (b.kind === 'image') blockAt.set(b.offset, i); });
  const frameBlockIndex = (f) => (blockAt.has(f.offset) ? blockAt.get(f.offset) : -1);
  const frameBlock = (f) => data.blocks[frameBlockIndex(f)];
  const frameCount = () => (timeline && Array.isArray(timeline.frames) ? timeline.frames.length : 0);

  function frameCaption(i) {
    return 'frame ' + i + ': ' + played(timeline.frames[i]).delay_ms + ' ms';
  }
  function drawFrames() {
    if (frameCount() === 0) return;
    $('frames-section').hidden = false;
    const controls = $('frames-controls');
    const choose = (name) => {
      const input = el('input', { type: 'radio', name: 'policy', value: name, id: 'policy-' + name });
      if (name === policy) input.checked = true;
      input.addEventListener('change', () => { policy = name; redrawFrames(); });
      return el('label', { for: 'policy-' + name }, input, ' as ' + (name === 'browser' ? 'a browser' : 'palimar') + ' shows it');
    };
    const play = el('button', { id: 'play', type: 'button' }, 'Play');
    play.addEventListener('click', () => (playing === null ? startPlay() : stopPlay()));
    controls.append(el('fieldset', {}, el('legend', {}, 'Frames'), choose('browser'), ' ', choose('palimar')), play,
      el('span', { id: 'frame-info', 'aria-live': 'polite' }));
    const strip = $('strip');
    strip.addEventListener('scroll', () => {
      if (stripPending) return;
      stripPending = true;
      requestAnimationFrame(() => { stripPending = false; drawStrip(); });
    });
    strip.addEventListener('click', (event) => {
      const fig = event.target.closest('figure');
      if (fig) selectFrame(Number(fig.dataset.frame));
    });
    drawTimeline();
    selectFrame(0);
  }

  // The strip: only the frames in sight, each a figure of one width (the screen's shape at
  // the thumbnail's height, or its caption's width), their pictures decoded as they come.
  let figureWidth = 0;
  let stripPending = false;
  function figure(i) {
    const img = el('img', { alt: 'frame ' + i });
    const thumbHeight = 64;
    img.style.width = Math.max(1, Math.round(thumbHeight * timeline.screen.width / Math.max(1, timeline.screen.height))) + 'px';
    img.style.height = thumbHeight + 'px';
    if (picture(i)) img.src = picture(i);
    const fig = el('figure', { role: 'option', 'aria-selected': String(i === frame), 'data-frame': i,
      'data-delay-ms': played(timeline.frames[i]).delay_ms }, img, el('figcaption', {}, frameCaption(i)));
    if (figureWidth) fig.style.width = figureWidth + 'px';
    return fig;
  }
  function measureFigure() {
    const probe = figure(0);
    probe.querySelector('figcaption').textContent = 'frame ' + '0'.repeat(String(frameCount()).length) + ': 00000 ms';
    $('strip-rows').append(probe);
    figureWidth = Math.ceil(Math.max(probe.getBoundingClientRect().width, 1)) + 8;
    probe.remove();
  }
  function drawStrip() {
    if (!figureWidth) measureFigure();
    const strip = $('strip');
    const count = frameCount();
    $('strip-space').style.width = (count * figureWidth) + 'px';
    const first = Math.max(0, Math.floor(strip.scrollLeft / figureWidth) - 20);
    const shown = Math.ceil(strip.clientWidth / figureWidth) + 60;
    const slice = document.createDocumentFragment();
    for (let i = first; i < Math.min(count, first + shown); i++) {
      const fig = figure(i);
      fig.style.left = (i * figureWidth) + 'px';
      slice.append(fig);
    }
    $('strip-rows').replaceChildren(slice);
  }
  function redrawFrames() {
    drawStrip();
    drawTimeline();
    selectFrame(frame);
  }
  function selectFrame(i) {
    const count = timeline.frames.length;
    if (i < 0 || i >= count) return;
    frame = i;
    // Into sight within the strip only: the page itself stays where the reader has it.
    if (!figureWidth) measureFigure();
    $('strip-space').style.width = (count * figureWidth) + 'px';
    const strip = $('strip');
    const left = i * figureWidth;
    if (left < strip.scrollLeft) strip.scrollLeft = left;
    else if (left + figureWidth > strip.scrollLeft + strip.clientWidth) strip.scrollLeft = left + figureWidth - strip.clientWidth;
    drawStrip();
    drawTimelineMarks();
    const f = timeline.frames[i];
    $('frame-info').textContent = ' ' + frameCaption(i) + ', from ' + played(f).start_ms + ' ms to ' + played(f).end_ms + ' ms';
    // At full size: a whole multiple of the screen that fits, never smoothed.
    const view = $('frame-view');
    const w = timeline.screen.width, h = timeline.screen.height;
    const room = Math.max(1, $('frames-section').clientWidth - 8);
    const scale = Math.max(1, Math.min(Math.floor(room / Math.max(1, w)), Math.floor(0.7 * innerHeight / Math.max(1, h))));
    const img = el('img', { alt: 'frame ' + i + ' as ' + policy + ' shows it', width: w * scale, height: h * scale });
    if (picture(i)) img.src = picture(i);
    const parts = [img];
    const b = frameBlock(f);
    if (b) {
      const rect = el('div', { class: 'rect', title: 'the frame\'s rectangle' });
      Object.assign(rect.style, { left: b.left * scale + 'px', top: b.top * scale + 'px',
        width: b.width * scale + 'px', height: b.height * scale + 'px' });
      parts.push(rect);
    }
    const caption = el('figcaption', {}, frameCaption(i));
    if (b) caption.append(', ', el('a', { href: '#block=' + frameBlockIndex(f) }, 'its image block'));
    view.replaceChildren(...parts, caption);
  }
  function startPlay() {
    $('play').textContent = 'Pause';
    const plays = (policy === 'browser' ? timeline.browser : timeline.here).plays;  // null: forever
    let left = plays === null ? Infinity : plays;
    const step = () => {
      let next = frame + 1;
      if (next >= timeline.frames.length) {
        left -= 1;
        if (left <= 0) { stopPlay(); return; }
        next = 0;
      }
      selectFrame(next);
      playing = setTimeout(step, Math.max(played(timeline.frames[frame]).delay_ms, 16));
    };
    if (frame === timeline.frames.length - 1) selectFrame(0);
    playing = setTimeout(step, Math.max(played(timeline.frames[frame]).delay_ms, 16));
  }
  function stopPlay() {
    if (playing !== null) clearTimeout(playing);
    playing = null;
    $('play').textContent = 'Play';
  }

  // The timeline as a chart: a lane for each policy, in it a bar a frame from its start to
  // its end in one play (its length the delay), the chosen frame marked; drawn on a canvas,
  // so a file of 100 000 frames costs as little as one of ten.
  const lanes = [['browser', 'browser'], ['palimar', 'here']];
  function drawTimeline() {
    $('timeline-section').hidden = false;
    const canvas = el('canvas', { id: 'timeline-chart', tabindex: '0', role: 'img',
      'aria-label': 'each frame\'s delay in one play, as a browser and as palimar play it' });
    const info = el('p', { id: 'timeline-info', 'aria-live': 'polite' }, '\u00a0');
    canvas.addEventListener('mousemove', (event) => {
      const at = timelineAt(event);
      info.textContent = at ? frameCaption(at.frame) + ' as ' + at.lane + ' plays it, from ' + at.played.start_ms +
        ' ms to ' + at.played.end_ms + ' ms' : '\u00a0';
    });
    canvas.addEventListener('click', (event) => { const at = timelineAt(event); if (at) selectFrame(at.frame); });
    const plays = (p) => (p.plays === null ? 'forever' : p.plays === 1 ? 'once' : p.plays + ' times');
    const note = timeline.note ? [el('p', { class: 'note' }, timeline.note)] : [];
    $('timeline').replaceChildren(canvas, info, el('p', {}, 'One play: ' + timeline.browser.play_ms + ' ms in a browser, ' +
      timeline.here.play_ms + ' ms here; it plays ' + plays(timeline.browser) + ' in a browser, ' + plays(timeline.here) + ' here.'),
      ...note);
    const ul = $('differences');
    ul.replaceChildren();
    // A screen too large to composite gives no frame a picture: what the frames show under
    // each policy was not compared, so nothing is said of their agreeing (a screen of no
    // pixels has none to differ in).
    const compared = timeline.screen.width * timeline.screen.height === 0 || pictures.browser[0] !== null;
    if (!compared) ul.append(el('li', {}, 'The pictures were not compared.'));
    else if (timeline.differences.length === 0) ul.append(el('li', {}, 'The policies agree.'));
    listSome(ul, timeline.differences, (d) => el('li', { 'data-kind': d.kind }, d.text));
    drawTimelineMarks();
  }
  // The chart's geometry in CSS pixels: where the lanes' bars begin, each lane's height.
  function timelineGeometry(canvas) {
    const label = 5.5 * parseFloat(getComputedStyle(canvas).fontSize || '16');
    const span = Math.max(1, timeline.browser.play_ms, timeline.here.play_ms);
    return { label, lane: canvas.clientHeight / lanes.length, scale: (canvas.clientWidth - label) / span };
  }
  function drawTimelineMarks() {
    const canvas = $('timeline-chart');
    if (!canvas) return;
    const ratio = window.devicePixelRatio || 1;
    canvas.width = Math.max(1, Math.round(canvas.clientWidth * ratio));
    canvas.height = Math.max(1, Math.round(canvas.clientHeight * ratio));
    const g = canvas.getContext('2d');
    g.scale(ratio, ratio);
    const { label, lane, scale } = timelineGeometry(canvas);
    g.font = getComputedStyle(canvas).font;
    g.textBaseline = 'middle';
    const shades = [cssVar('--k-image'), cssVar('--k-comment')];
    lanes.forEach(([name, key], l) => {
      const y = l * lane;
      g.fillStyle = cssVar('--fg');
      g.fillText(name, 0, y + lane / 2);
      timeline.frames.forEach((f, i) => {
        const p = f[key];
        g.fillStyle = i === frame ? cssVar('--mark') : shades[i % 2];
        g.fillRect(label + p.start_ms * scale, y + 2, Math.max((p.end_ms - p.start_ms) * scale, 1), lane - 4);
      });
    });
  }
  // The frame and lane under the pointer, if any.
  function timelineAt(event) {
    const canvas = $('timeline-chart');
    const box = canvas.getBoundingClientRect();
    const { label, lane, scale } = timelineGeometry(canvas);
    const l = Math.floor((event.clientY - box.top) / lane);
    if (l < 0 || l >= lanes.length || event.clientX - box.left < label) return null;
    const ms = (event.clientX - box.left - label) / scale;
    const key = lanes[l][1];
    let lo = 0, hi = timeline.frames.length - 1, found = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (timeline.frames[mid][key].start_ms <= ms) { found = mid; lo = mid + 1; } else hi = mid - 1;
    }
    return found < 0 ? null : { frame: found, lane: lanes[l][0], played: timeline.frames[found][key] };
  }

  // The first items of a long list, and a button that shows the rest.
  function listSome(ul, items, make, first) {
    const count = first || 500;
    for (const item of items.slice(0, count)) ul.append(make(item));
    if (items.length <= count) return;
    const more = el('button', { type: 'button' }, 'Show the other ' + (items.length - count));
    more.addEventListener('click', () => {
      const slice = document.createDocumentFragment();
      for (const item of items.slice(count)) slice.append(make(item));
      more.parentNode.replaceWith(slice);
    });
    ul.append(el('li', {}, more));
  }

  // ---- the findings of the check, each a link to its bytes ------------------------------

  function drawFindings() {
    const findings = data.findings;
    if (!Array.isArray(findings)) return;
    $('findings-section').hidden = false;
    const ul = $('findings');
    if (findings.length === 0) ul.append(el('li', {}, 'No findings.'));
    listSome(ul, findings, (f) => {
      const where = f.block < 0 ? 'the header' : 'block ' + f.block + ' (' + (kindNames[f.block_kind] || f.block_kind) + ')';
      return el('li', { class: 'finding-' + f.severity, 'data-rule': f.rule },
        el('a', { href: '#offset=' + offsetText(f.offset) }, offsetText(f.offset)), ' ',
        el('strong', {}, f.severity), ' ', el('code', {}, f.rule), ': ', f.message, ' (' + where + ')');
    });
  }

  // ---- the byte budget as a chart --------------------------------------------------------

  function barRow(label, share, text, attrs) {
    const bar = el('div', { class: 'bar' });
    bar.style.width = (Math.max(0, Math.min(1, share)) * 100).toFixed(2) + '%';
    return el('div', Object.assign({ class: 'bar-row' }, attrs || {}), el('span', { class: 'label' }, label),
      el('span', { class: 'track' }, bar), el('span', { class: 'value' }, text));
  }
  function drawBudget() {
    const stats = data.stats;
    if (!stats || !Array.isArray(stats.budget)) return;
    $('stats-section').hidden = false;
    const chart = el('div', { class: 'chart', role: 'list' });
    const total = Math.max(1, stats.file_length);
    for (const p of stats.budget) {
      if (!p.bytes) continue;
      chart.append(barRow(p.part.replace(/_/g, ' '), p.bytes / total,
        plural(p.bytes, 'byte') + ' (' + (100 * p.bytes / total).toFixed(1) + '%)', { role: 'listitem', 'data-part': p.part, 'data-bytes': p.bytes }));
    }
    const box = $('budget');
    box.append(chart);
    if (Array.isArray(stats.savings) && stats.savings.length) {
      const ul = el('ul', { id: 'savings' });
      for (const v of stats.savings)
        ul.append(el('li', { 'data-kind': v.kind }, v.kind.replace(/_/g, ' ') + ': ' + plural(v.bytes, 'byte') +
          (v.option ? ' (' + v.option + ')' : '')));
      box.append(el('h3', {}, 'What could be saved'), ul);
    }
  }

  // ---- keys ----------------------------------------------------------------------------

  document.addEventListener('keydown', (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const t = event.target;
    if (t instanceof HTMLButtonElement || t instanceof HTMLInputElement) return;
    const inHex = t === hexBox;
    if ((event.key === 'ArrowLeft' || event.key === 'ArrowRight') && frameCount() && t !== hexBox) {
      stopPlay();
      selectFrame(frame + (event.key === 'ArrowRight' ? 1 : -1));
      event.preventDefault();
    } else if (event.key === ' ' && frameCount() && (t === $('strip') || t === document.body)) {
      if (playing === null) startPlay(); else stopPlay();
      event.preventDefault();
    } else if ((event.key === 'ArrowDown' || event.key === 'ArrowUp') && !inHex) {
      select(selected + (event.key === 'ArrowDown' ? 1 : -1));
      event.preventDefault();
    } else if ((event.key === 'Home' || event.key === 'End') && t === list) {
      select(event.key === 'Home' ? 0 : entries.length - 1);
      event.preventDefault();
    }
  });

  window.addEventListener('resize', () => { drawMap(); drawHex(); });
  // The map's colours follow the scheme when it changes.
  matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => {
    for (const k of Object.keys(kindColors)) delete kindColors[k];
    drawMap();
  });

  // ---- start ---------------------------------------------------------------------------

  drawSummary();
  drawMap();
  drawFrames();
  drawFindings();
  drawBudget();
  if (!follow(location.hash)) select(0, { fromHash: true });
  // When the page was drawn, for bench/page-open; the tests wait for it.
  document.body.dataset.drawnMs = Math.round(performance.now());
  document.body.dataset.ready = 'true';
})();
