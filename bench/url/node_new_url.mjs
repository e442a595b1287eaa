// Times Node's `new URL` on the address lists of bench_url.cpp (the same generator, with the
// same Mersenne Twister seed), for comparison with BM_ParseAsciiHttps, BM_ParseHttpsTenthIdn and
// BM_ParseHttpsAllIdn.
//
//   node bench/url/node_new_url.mjs            nanoseconds per address for each list
//   node bench/url/node_new_url.mjs --print 1  the list with every host IDN, one per line

// std::mt19937 (32-bit Mersenne Twister), as the C++ benchmark seeds it.
function mt19937(seed) {
  const mt = new Uint32Array(624);
  let index = 624;
  mt[0] = seed >>> 0;
  for (let i = 1; i < 624; i++) {
    const prev = mt[i - 1] ^ (mt[i - 1] >>> 30);
    mt[i] = (Math.imul(1812433253, prev) + i) >>> 0;
  }
  return () => {
    if (index >= 624) {
      for (let i = 0; i < 624; i++) {
        const y = (mt[i] & 0x80000000) | (mt[(i + 1) % 624] & 0x7fffffff);
        mt[i] = mt[(i + 397) % 624] ^ (y >>> 1) ^ (y & 1 ? 0x9908b0df : 0);
      }
      index = 0;
    }
    let y = mt[index++];
    y ^= y >>> 11;
    y ^= (y << 7) & 0x9d2c5680;
    y ^= (y << 15) & 0xefc60000;
    y ^= y >>> 18;
    return y >>> 0;
  };
}

// Every tenth address (or, with idnShare 1, every address) gets an IDN host; 0 for none.
function makeAddresses(idnShare) {
  const rng = mt19937(42);
  const hosts = ["www.example.com", "creator.platform-one.cn", "mp.weixin.qq.com", "studio.video.example.org",
    "shop.example.co.uk", "API.Example.COM", "sub.domain.example.net:8443"];
  const idnHosts = ["例子.中国", "bücher.example.de", "创作者.平台.cn"];
  const words = ["account", "login", "workspace", "creator", "dashboard", "content", "v2", "manage",
    "index.html", "posts", "../up", "./here"];
  const params = ["from=home", "lang=zh-CN", "tab=overview", "redirect=%2Fhome", "id=12345", "q=a+b"];
  const bytes = (s) => Buffer.byteLength(s, "utf8");
  const out = [];
  for (let i = 0; i < 1000; i++) {
    let url = "https://";
    const idn = idnShare !== 0 && i % idnShare === 0;
    url += idn ? idnHosts[rng() % 3] : hosts[rng() % 7];
    const target = 50 + (rng() % 151);
    while (bytes(url) < target - 25) url += "/" + words[rng() % 12];
    if (rng() % 2) url += "?" + params[rng() % 6] + "&" + params[rng() % 6];
    if (rng() % 4 === 0) url += "#section-2";
    while (bytes(url) < 50) url += "/more";
    const over = bytes(url) - 200;
    if (over > 0) url = url.slice(0, url.length - over);  // the tail is ASCII
    out.push(url);
  }
  return out;
}

const args = process.argv.slice(2);
if (args[0] === "--print") {
  for (const a of makeAddresses(Number(args[1] ?? 0))) console.log(a);
  process.exit(0);
}

function time(name, addresses) {
  let sink = 0;
  const run = () => {
    for (const a of addresses) sink += new URL(a).href.length;
  };
  for (let i = 0; i < 200; i++) run();  // warm up the JIT
  let rounds = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0n;
  while (elapsed < 2_000_000_000n) {
    run();
    rounds++;
    elapsed = process.hrtime.bigint() - start;
  }
  const ns = Number(elapsed) / (rounds * addresses.length);
  console.log(`${name.padEnd(24)} ${ns.toFixed(0).padStart(6)} ns per address  (${(1e3 / ns).toFixed(2)} M/s)`);
  return sink;
}

time("ASCII hosts", makeAddresses(0));
time("a tenth IDN hosts", makeAddresses(10));
time("every host IDN", makeAddresses(1));
